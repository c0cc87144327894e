// Moving a live call into a window of its own without dropping it: the new
// window joins first and says so on the "vorpin-call" channel; only then does
// the old page leave, and it tells the new window it has let go.

export const HANDOVER_CHANNEL = "vorpin-call";
export const HANDOVER_WAIT_MS = 60_000;

export interface JoinedMessage {
  joined: string;
  account: string;
  device: string;
  mediaReady: true;
  microphone: boolean;
}

export interface ReleasedMessage {
  released: string;
  account: string;
  device: string;
  destination: string;
}

export interface HandoffSource {
  meeting: string;
  account: string;
  sourceDevice: string;
  /** The source's microphone is on: the window must have a healthy one to take over. */
  microphone: boolean;
}

/** Whether a source takes a message as its call window's "joined". */
export function acceptsJoined(source: HandoffSource, m: unknown): m is JoinedMessage {
  if (!m || typeof m !== "object") return false;
  const j = m as Record<string, unknown>;
  if (j.mediaReady !== true) return false;
  if (source.microphone && j.microphone !== true) return false;
  return j.joined === source.meeting && j.account === source.account
    && typeof j.device === "string" && j.device !== "" && j.device !== source.sourceDevice;
}

/** Whether a call window takes a message as the release of its call. */
export function releasedFor(m: unknown, meeting: string, account: string, device: string): m is ReleasedMessage {
  if (!m || typeof m !== "object") return false;
  const r = m as Record<string, unknown>;
  return r.released === meeting && r.account === account && r.destination === device && typeof r.device === "string" && r.device !== "" && r.device !== device;
}

export interface HandoffOptions extends HandoffSource {
  open(): Promise<unknown> | unknown;
  ready(): Promise<unknown> | unknown;
  failed(): void;
  /** For tests: the channel and the clock. */
  channel?: (name: string) => BroadcastChannel;
  setTimer?: (run: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

const makeChannel = (name: string) => new BroadcastChannel(name);

/** The source's side; the result cancels the waiting. */
export function callWindowHandoff(o: HandoffOptions): () => void {
  const open = o.channel ?? makeChannel;
  const setTimer = o.setTimer ?? ((run, ms) => setTimeout(run, ms));
  const clearTimer = o.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  let channel: BroadcastChannel;
  try {
    channel = open(HANDOVER_CHANNEL);
  } catch {
    o.failed();
    return () => undefined;
  }
  let over = false;
  const finish = () => {
    over = true;
    clearTimer(timer);
    channel.onmessage = null;
    try {
      channel.close();
    } catch {
      // Closed already.
    }
  };
  const fail = () => {
    if (over) return;
    finish();
    o.failed();
  };
  channel.onmessage = (event: MessageEvent) => {
    if (over || !acceptsJoined(o, event.data)) return;
    const destination = event.data.device;
    finish();
    void (async () => {
      try {
        await o.ready();
      } catch {
        o.failed();
        return;
      }
      try {
        const told = open(HANDOVER_CHANNEL);
        const released: ReleasedMessage = { released: o.meeting, account: o.account, device: o.sourceDevice, destination };
        told.postMessage(released);
        told.close();
      } catch {
        // The window reacquires its microphone on its own failure paths; the call has moved either way.
      }
    })();
  };
  const timer = setTimer(fail, HANDOVER_WAIT_MS);
  void (async () => {
    try {
      await o.open();
    } catch {
      fail();
    }
  })();
  return () => {
    if (!over) finish();
  };
}
