// Recording a call on this device: everyone's voices (and a screen, if asked)
// mixed in the page, then posted into the meeting chat through the resumable
// uploads. A recording without a meeting chat is kept for the person to save.
import { apiPost } from "../../app/api/index.js";
import { isDesktopShell } from "../../app/desktop/index.js";
import { resumableUpload, workspaceUpload } from "../../app/uploads/index.js";
import type { CallMedia, CallMediaState } from "../call/callMedia.js";
import { saveBlob } from "../../app/files/index.js";

export const MAX_RECORDING_BYTES = 503_316_480;
export const DURATION_FIX_LIMIT = 262_144_000;
export const VOICE_TYPES = ["audio/webm;codecs=opus", "audio/webm", "audio/mp4"];
export const SHELL_SCREEN_TYPES = ["video/mp4", "video/webm;codecs=vp8,opus", "video/webm"];
export const BROWSER_SCREEN_TYPES = ["video/webm;codecs=vp9,opus", "video/webm;codecs=vp8,opus", "video/webm", "video/mp4"];
export const CANT_RECORD = "This browser can't record.";
export const NOTHING_RECORDED = "Nothing was recorded. Try again, or try another browser.";

export const pickType = (types: string[]): string | null =>
  typeof MediaRecorder === "undefined" ? null : types.find((t) => MediaRecorder.isTypeSupported(t)) ?? null;

export function canRecordScreen(): boolean {
  const display = isDesktopShell || typeof navigator.mediaDevices?.getDisplayMedia === "function";
  return pickType(VOICE_TYPES) !== null && display && pickType(isDesktopShell ? SHELL_SCREEN_TYPES : BROWSER_SCREEN_TYPES) !== null;
}

/**
 * The file name: title, " recording, ", the date, and the extension the type asks for.
 * The date is written the way the person's browser writes dates (`locales` only for tests).
 */
export function recordingName(title: string, type: string, at: Date, locales?: string): string {
  const base = type.split(";")[0]!;
  const ext = base === "audio/mp4" ? "m4a" : base === "video/mp4" ? "mp4" : "webm";
  const day = new Intl.DateTimeFormat(locales, { day: "numeric", month: "short", year: "numeric" }).format(at);
  return `${title} recording, ${day}.${ext}`.replace(/[\\/:*?"<>|]/g, " ");
}

/** The chat message that carries the file. */
export function recordingBody(title: string, ms: number, full: boolean): string {
  const minutes = Math.round(ms / 60_000);
  const length = ms < 60_000 ? "under a minute" : `${minutes} ${minutes === 1 ? "minute" : "minutes"}`;
  return `Recording of ${title}, ${length}${full ? " (it stopped at the size limit)" : ""}.`;
}

export interface RecorderSession {
  title: string;
  convId: string | null;
  /** The workspace path ("/p/" + short id), where a recording without a chat can go to Files. */
  base: string;
}

/** A finished recording that had no meeting chat to go to. */
export interface KeptRecording {
  file: File;
  durationMs: number;
}

export interface RecorderState {
  state: "idle" | "recording" | "saving";
  startedAt: number | null;
  sent: number;
  total: number;
  problem: string | null;
  kept: KeptRecording | null;
}

interface Running {
  recorder: MediaRecorder;
  context: AudioContext;
  mix: MediaStreamAudioDestinationNode;
  osc: OscillatorNode;
  screen: MediaStream | null;
  sources: Map<MediaStreamTrack, MediaStreamAudioSourceNode>;
  chunks: Blob[];
  bytes: number;
  full: boolean;
  type: string;
  width: number | null;
  height: number | null;
  session: RecorderSession;
  unsubscribe: () => void;
  people: number;
}

export class CallRecorder {
  private snapshot: RecorderState = { state: "idle", startedAt: null, sent: 0, total: 0, problem: null, kept: null };
  private readonly subscribers = new Set<() => void>();
  private running: Running | null = null;

  constructor(private readonly call: CallMedia) {}

  subscribe = (fn: () => void) => {
    this.subscribers.add(fn);
    return () => this.subscribers.delete(fn);
  };

  getSnapshot = () => this.snapshot;

  private set(patch: Partial<RecorderState>): void {
    this.snapshot = { ...this.snapshot, ...patch };
    for (const fn of this.subscribers) fn();
  }

  clearProblem = () => this.set({ problem: null });

  async start(withScreen: boolean, session: RecorderSession): Promise<void> {
    if (this.snapshot.state !== "idle") return;
    const type = pickType(withScreen ? (isDesktopShell ? SHELL_SCREEN_TYPES : BROWSER_SCREEN_TYPES) : VOICE_TYPES);
    if (!type) return this.set({ problem: CANT_RECORD });
    let screen: MediaStream | null = null;
    if (withScreen) {
      try {
        screen = await navigator.mediaDevices.getDisplayMedia({
          video: { frameRate: 24, width: { ideal: 1280 }, height: { ideal: 720 } }, audio: false,
          preferCurrentTab: true, selfBrowserSurface: "include",
        } as DisplayMediaStreamOptions);
      } catch (e) {
        if (e instanceof Error && e.name !== "AbortError" && e.name !== "NotAllowedError") this.set({ problem: e.message });
        return;
      }
    }
    const context = new AudioContext();
    const mix = context.createMediaStreamDestination();
    // A silent tone keeps the sound track alive while nobody speaks.
    const osc = context.createOscillator();
    const gain = new GainNode(context, { gain: 0 });
    osc.connect(gain).connect(mix);
    osc.start();
    const video = screen?.getVideoTracks()[0] ?? null;
    let recorder: MediaRecorder;
    try {
      recorder = new MediaRecorder(new MediaStream([...(video ? [video] : []), ...mix.stream.getAudioTracks()]), {
        mimeType: type, videoBitsPerSecond: 600_000, audioBitsPerSecond: 64_000,
      });
    } catch {
      screen?.getTracks().forEach((t) => t.stop());
      void context.close();
      return this.set({ problem: CANT_RECORD });
    }
    const settings = video?.getSettings();
    const run: Running = {
      recorder, context, mix, osc, screen, sources: new Map(), chunks: [], bytes: 0, full: false, type,
      width: settings?.width ?? null, height: settings?.height ?? null, session, unsubscribe: () => undefined, people: -1,
    };
    this.running = run;
    recorder.ondataavailable = (e) => {
      if (e.data.size === 0) return;
      run.chunks.push(e.data);
      run.bytes += e.data.size;
      if (run.bytes > MAX_RECORDING_BYTES && !run.full) {
        run.full = true;
        this.stop();
      }
    };
    recorder.onstop = () => void this.finish(run);
    video?.addEventListener("ended", () => this.stop());
    const follow = () => this.follow(run, this.call.getSnapshot());
    run.unsubscribe = this.call.subscribe(follow);
    follow();
    recorder.start(1000);
    this.set({ state: "recording", startedAt: Date.now(), problem: null, kept: null });
  }

  // The mix follows the call: every live voice and shared sound in, the gone ones out.
  private follow(run: Running, call: CallMediaState): void {
    if (this.running !== run) return;
    if (call.status !== "live") return this.stop();
    const live = new Set(this.call.soundTracks());
    for (const [track, node] of run.sources) {
      if (!live.has(track)) {
        node.disconnect();
        run.sources.delete(track);
      }
    }
    for (const track of live) {
      if (run.sources.has(track)) continue;
      const node = run.context.createMediaStreamSource(new MediaStream([track]));
      node.connect(run.mix);
      run.sources.set(track, node);
    }
    if (call.people.length !== run.people) {
      run.people = call.people.length;
      this.call.send({ k: "rec", up: true });
    }
  }

  stop(): void {
    const run = this.running;
    if (!run || run.recorder.state === "inactive") return;
    run.recorder.stop();
  }

  private release(run: Running): void {
    run.unsubscribe();
    run.screen?.getTracks().forEach((t) => t.stop());
    for (const node of run.sources.values()) node.disconnect();
    run.osc.stop();
    void run.context.close().catch(() => undefined);
  }

  private async finish(run: Running): Promise<void> {
    if (this.running !== run) return;
    this.running = null;
    this.release(run);
    this.call.send({ k: "rec", up: false });
    const durationMs = Date.now() - (this.snapshot.startedAt ?? Date.now());
    const type = run.type.split(";")[0]!;
    let blob = new Blob(run.chunks, { type });
    if (blob.size === 0) return this.set({ state: "idle", startedAt: null, problem: NOTHING_RECORDED });
    if (type.endsWith("/webm") && blob.size < DURATION_FIX_LIMIT) {
      const fix = (await import("fix-webm-duration")).default;
      blob = await fix(blob, durationMs, { logger: false }).catch(() => blob);
    }
    const file = new File([blob], recordingName(run.session.title, type, new Date()), { type });
    const chat = run.session.convId;
    if (!chat) {
      // No chat to post it to: kept here until the person saves or uploads it.
      return this.set({ state: "idle", startedAt: null, kept: { file, durationMs } });
    }
    this.set({ state: "saving", sent: 0, total: file.size });
    try {
      const ticket = await apiPost<{ attachment_id: string; upload_url: string }>(`/conversations/${chat}/uploads`, {
        name: file.name, mime: type, bytes: file.size, width: run.width, height: run.height, duration_ms: durationMs, thumb_bytes: null,
      });
      await resumableUpload(ticket.upload_url, file, (sent) => this.set({ sent }));
      await apiPost(`/conversations/${chat}/messages`, {
        id: crypto.randomUUID(), body: recordingBody(run.session.title, durationMs, run.full), attachments: [ticket.attachment_id],
      });
      this.set({ state: "idle", startedAt: null, sent: file.size });
    } catch (e) {
      const message = e instanceof Error && e.message ? ` ${e.message}` : "";
      this.set({ state: "idle", startedAt: null, problem: `The recording could not be saved.${message}`, kept: { file, durationMs } });
    }
  }

  /** Hands a kept recording to the browser's downloads. */
  saveKept(): void {
    const kept = this.snapshot.kept;
    if (!kept) return;
    saveBlob(kept.file, kept.file.name);
  }

  /** Uploads a kept recording to the workspace's Files. */
  async uploadKept(workspaceKey: string): Promise<void> {
    const kept = this.snapshot.kept;
    if (!kept || this.snapshot.state !== "idle") return;
    this.set({ state: "saving", sent: 0, total: kept.file.size, problem: null });
    try {
      await workspaceUpload(workspaceKey, kept.file, (sent) => this.set({ sent }), undefined,
        (path, body) => apiPost(path, body), (mime) => (mime.startsWith("video/") ? "video" : "file"));
      this.set({ state: "idle", kept: null });
    } catch (e) {
      const message = e instanceof Error && e.message ? ` ${e.message}` : "";
      this.set({ state: "idle", problem: `The recording could not be saved.${message}` });
    }
  }

  dropKept = () => this.set({ kept: null });
}

/** "Saving the recording", the percentage when the total is known, and the request to keep the page open. */
export function savingText(sent: number, total: number, callWindow: boolean): string {
  const pct = total > 0 ? ` ${Math.floor((sent / total) * 100)}%` : "";
  return `Saving the recording${pct}. Keep this ${callWindow ? "window" : "tab"} open.`;
}
