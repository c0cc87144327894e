// Captions of a live call: my own speech turned into lines (clips heard by the
// service's speech model, or the browser's own recogniser when that fails),
// shown to everyone as `cc` messages; others' lines arrive the same way.
import type { CallMedia, CallMediaState } from "../call/callMedia.js";
import { CLIP_TYPES, decide, newClip, noteSpeech, TICK_MS, VoiceMeter, type ClipState, type TranscriptionClient } from "./clips.js";

export const TRANSCRIBE_KEY = "vorpin-transcribe-me";
export const LINES_KEPT = 800;

export interface CaptionLine {
  id: string;
  at: number;
  speaker: string;
  mine: boolean;
  text: string;
}

export interface CaptionsState {
  enabled: boolean;
  supported: boolean;
  on: boolean;
  lines: CaptionLine[];
  interim: string;
  problem: string | null;
  active: boolean;
  mode: "server" | "browser";
}

type Recognition = {
  continuous: boolean; interimResults: boolean; lang: string;
  onresult: ((e: { resultIndex: number; results: ArrayLike<ArrayLike<{ transcript: string }> & { isFinal: boolean }> }) => void) | null;
  onerror: ((e: { error: string }) => void) | null;
  onend: (() => void) | null; onspeechstart: (() => void) | null; onspeechend: (() => void) | null;
  start(): void; stop(): void; abort(): void;
};

const recogniser = (): (new () => Recognition) | null =>
  ((globalThis as Record<string, unknown>).SpeechRecognition ?? (globalThis as Record<string, unknown>).webkitSpeechRecognition ?? null) as
    (new () => Recognition) | null;

const readSwitch = () => {
  try {
    return localStorage.getItem(TRANSCRIBE_KEY) !== "off";
  } catch {
    return true;
  }
};

export const clipType = (): string | null =>
  typeof MediaRecorder === "undefined" ? null : CLIP_TYPES.find((t) => MediaRecorder.isTypeSupported(t)) ?? null;

export class LiveCaptions {
  private snapshot: CaptionsState;
  private readonly subscribers = new Set<() => void>();
  private client: TranscriptionClient | null = null;
  private failures = 0;
  private stopServer: (() => void) | null = null;
  private stopBrowser: (() => void) | null = null;
  private reported = "";
  private heardQueue: Promise<void> = Promise.resolve();
  private waiting = 0;
  private lastStatus: CallMediaState["status"] = "idle";

  constructor(private readonly call: CallMedia) {
    this.snapshot = {
      enabled: false, supported: false, on: readSwitch(), lines: [], interim: "", problem: null, active: false, mode: "browser",
    };
  }

  /** Follows the call and its messages until the returned function is called. */
  attach(): () => void {
    const unlisten = this.call.listen((name, m) => {
      if (m.k === "cc" && typeof m.text === "string" && m.text.trim() !== "") {
        this.addLine({ id: crypto.randomUUID(), at: Date.now(), speaker: name, mine: false, text: m.text.trim() });
      }
    });
    const unsubscribe = this.call.subscribe(() => this.update());
    this.update();
    return () => {
      unlisten();
      unsubscribe();
      this.endServer();
      this.endBrowser();
    };
  }

  subscribe = (fn: () => void) => {
    this.subscribers.add(fn);
    return () => this.subscribers.delete(fn);
  };

  getSnapshot = () => this.snapshot;

  private set(patch: Partial<CaptionsState>): void {
    this.snapshot = { ...this.snapshot, ...patch };
    for (const fn of this.subscribers) fn();
  }

  /** The session's transcript client (null when the meeting keeps none). */
  use(client: TranscriptionClient | null): void {
    if (this.client === client) return;
    this.client = client;
    this.failures = 0;
    this.set({ mode: client && clipType() ? "server" : "browser", problem: null });
    this.update();
  }

  setOn = (on: boolean) => {
    try {
      localStorage.setItem(TRANSCRIBE_KEY, on ? "on" : "off");
    } catch {
      // Forgotten with the page.
    }
    this.set({ on });
    this.update();
  };

  private addLine(line: CaptionLine): void {
    this.set({ lines: [...this.snapshot.lines, line].slice(-LINES_KEPT) });
  }

  private mine(text: string): void {
    const line = text.trim();
    if (!line) return;
    this.addLine({ id: crypto.randomUUID(), at: Date.now(), speaker: this.client?.myName || "Me", mine: true, text: line });
    this.call.send({ k: "cc", text: line });
  }

  private update(): void {
    const c = this.call.getSnapshot();
    if (c.status === "connecting" && this.lastStatus !== "connecting") this.set({ lines: [], interim: "" });
    this.lastStatus = c.status;
    const client = this.client;
    const enabled = !!client?.enabled;
    const supported = this.snapshot.mode === "server" || recogniser() !== null;
    const live = c.status === "live" && c.mic;
    const active = enabled && supported && this.snapshot.on && live;
    if (enabled !== this.snapshot.enabled || supported !== this.snapshot.supported || active !== this.snapshot.active) {
      this.set({ enabled, supported, active });
    }
    // Coverage: once per change of why my speech is not kept.
    const reason = enabled && live ? (!this.snapshot.on ? "paused" : !supported ? "unavailable" : "") : "";
    if (reason !== this.reported) {
      this.reported = reason;
      if (reason) void client!.coverage(reason as "paused" | "unavailable", crypto.randomUUID(), null).catch(() => undefined);
    }
    const wantServer = active && this.snapshot.mode === "server";
    const wantBrowser = active && this.snapshot.mode === "browser";
    if (!wantServer && this.stopServer) this.endServer();
    if (!wantBrowser && this.stopBrowser) this.endBrowser();
    if (wantServer && !this.stopServer) this.startServer();
    if (wantBrowser && !this.stopBrowser) this.startBrowser();
  }

  private endServer(): void {
    const stop = this.stopServer;
    this.stopServer = null;
    stop?.();
  }

  private endBrowser(): void {
    const stop = this.stopBrowser;
    this.stopBrowser = null;
    stop?.();
  }

  private startServer(): void {
    const mic = this.call.micTrack();
    const type = clipType();
    if (!mic || !type) return;
    const clone = mic.clone();
    const ctx = new AudioContext();
    const analyser = ctx.createAnalyser();
    analyser.fftSize = 1024;
    ctx.createMediaStreamSource(new MediaStream([clone])).connect(analyser);
    const samples = new Float32Array(analyser.fftSize);
    const meter = new VoiceMeter();
    let clip: ClipState = newClip(performance.now());
    let recorder: MediaRecorder | null = null;
    let stopped = false;
    const record = (c: ClipState) => {
      const chunks: Blob[] = [];
      const r = new MediaRecorder(new MediaStream([clone]), { mimeType: type, audioBitsPerSecond: 32_000 });
      r.ondataavailable = (e) => e.data.size > 0 && chunks.push(e.data);
      r.onstop = () => {
        const keep = (r as MediaRecorder & { keep?: boolean }).keep;
        if (keep) this.hearClip(new Blob(chunks, { type: type.split(";")[0] }), (performance.now() - c.opened) / 1000, c);
      };
      r.start();
      return r;
    };
    const cut = (keep: boolean) => {
      if (!recorder) return;
      (recorder as MediaRecorder & { keep?: boolean }).keep = keep;
      recorder.stop();
    };
    recorder = record(clip);
    const timer = setInterval(() => {
      analyser.getFloatTimeDomainData(samples);
      let sum = 0;
      for (const s of samples) sum += s * s;
      const now = performance.now();
      if (meter.isSpeech(Math.sqrt(sum / samples.length))) noteSpeech(clip, now);
      const d = decide(clip, now);
      if (d === "go on" || stopped) return;
      cut(d === "hear");
      clip = newClip(now);
      recorder = record(clip);
    }, TICK_MS);
    this.stopServer = () => {
      stopped = true;
      clearInterval(timer);
      cut(clip.speechMs > 250);
      clone.stop();
      void ctx.close().catch(() => undefined);
    };
  }

  private hearClip(blob: Blob, seconds: number, capture: ClipState): void {
    const client = this.client;
    if (!client) return;
    this.waiting += 1;
    this.set({ interim: "…" });
    this.heardQueue = this.heardQueue.then(async () => {
      try {
        const { text } = await client.hear(blob, Math.min(30, seconds), capture);
        this.failures = 0;
        this.mine(text ?? "");
      } catch (e) {
        void client.coverage("unavailable", capture.id, capture.started).catch(() => undefined);
        this.failures += 1;
        const message = e instanceof Error ? e.message : "";
        if (/not switched on|no credits|transcript minutes/i.test(message) || this.failures >= 2) {
          const own = recogniser()
            ? "Your browser's own speech to text is taking over."
            : "This browser can't turn speech into text by itself; Chrome, Edge and Safari can.";
          this.set({ problem: `${message || "Vorpin's speech model isn't answering."} ${own}`, mode: "browser" });
          this.update();
        }
      } finally {
        this.waiting -= 1;
        if (this.waiting === 0 && this.snapshot.interim === "…") this.set({ interim: "" });
      }
    });
  }

  private startBrowser(): void {
    const R = recogniser();
    const client = this.client;
    if (!R || !client) return;
    let stopped = false;
    const ends: number[] = [];
    let capture = { id: crypto.randomUUID(), started: null as number | null, ended: null as number | null };
    const handled = new Set<number>();
    const r = new R();
    r.continuous = true;
    r.interimResults = true;
    r.lang = navigator.language || "en-US";
    r.onspeechstart = () => (capture.started = performance.now());
    r.onspeechend = () => (capture.ended = performance.now());
    r.onresult = (e) => {
      let interim = "";
      for (let i = e.resultIndex; i < e.results.length; i++) {
        const res = e.results[i]!;
        const text = res[0]?.transcript ?? "";
        if (res.isFinal && !handled.has(i)) {
          handled.add(i);
          this.mine(text);
          const done = capture;
          capture = { id: crypto.randomUUID(), started: null, ended: null };
          void client.save(text.trim(), done).catch(() => {
            this.set({ problem: "Your last transcript line could not be saved." });
            void client.coverage("unavailable", done.id, done.started).catch(() => undefined);
          });
        } else if (!res.isFinal) interim += text;
      }
      this.set({ interim });
    };
    r.onerror = (e) => {
      const texts: Record<string, string> = {
        "not-allowed": "Your browser would not turn your speech into text. Allow the microphone for this site.",
        "service-not-allowed": "Your browser would not turn your speech into text. Allow the microphone for this site.",
        network: "Your browser's speech service could not be reached, so your words are not being kept.",
      };
      const problem = texts[e.error];
      if (!problem) return;
      stopped = true;
      this.set({ problem });
      void client.coverage("unavailable", capture.id, capture.started).catch(() => undefined);
    };
    r.onend = () => {
      if (stopped) return;
      const now = Date.now();
      ends.push(now);
      while (ends.length > 0 && now - ends[0]! > 4000) ends.shift();
      if (ends.length > 6) {
        stopped = true;
        void client.coverage("unavailable", capture.id, capture.started).catch(() => undefined);
        return;
      }
      try {
        r.start();
      } catch {
        // Started again by the next end.
      }
    };
    try {
      r.start();
    } catch {
      this.set({ problem: "Live transcript could not start." });
      return;
    }
    this.stopBrowser = () => {
      stopped = true;
      r.abort();
      this.set({ interim: "" });
    };
  }

}
