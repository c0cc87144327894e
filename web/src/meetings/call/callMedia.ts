// The page's one connection to a media room: joining, publishing, the track
// watchdog, devices, data messages and the two processors. The call library
// loads on the first join (its own chunk), never with the page.
import type {
  LocalAudioTrack, LocalTrackPublication, LocalVideoTrack, Participant, RemoteParticipant, RemoteTrack, Room,
} from "livekit-client";
import { isDesktopShell, prepareCalls, SHELL_CALL_OPTIONS, setShellSpeaker, shellScreenStream } from "../../app/desktop/index.js";
import { encodeDataMessage, parseDataMessage, type CallDataMessage, type DataListener } from "./dataMessages.js";
import { avatarOf } from "./identity.js";
import {
  COMPANION_ONLY, DEVICE_FAILED, DEVICE_REFUSED, joinFailureText, MEDIA_INTERRUPTED, mediaErrorText,
} from "./texts.js";
import {
  reduceNoiseWanted, storeBlur, storeCamera, storeDevice, storedBlur, storedCamera, storedDevices, storeReduceNoise,
  type DeviceChoice,
} from "./storage.js";

type Lk = typeof import("livekit-client");

export type MediaStatus = "idle" | "connecting" | "live" | "ended";
export type ControlKind = "mic" | "cam" | "screen";

export interface CallPerson {
  identity: string;
  name: string;
  avatar: string | null;
  isLocal: boolean;
  /** The room lets this person publish (speak). */
  speaks: boolean;
  micOn: boolean;
  camera: MediaStreamTrack | null;
  screen: MediaStreamTrack | null;
  speaking: boolean;
  quality: "excellent" | "good" | "poor" | "lost" | "unknown";
}

export interface CallMediaState {
  status: MediaStatus;
  roomRecording: boolean;
  problem: string | null;
  reconnecting: boolean;
  needsAudio: boolean;
  needsMicrophone: boolean;
  people: CallPerson[];
  me: CallPerson | null;
  mic: boolean;
  cam: boolean;
  screen: boolean;
  canShare: boolean;
  quiet: boolean;
  quietWorks: boolean | null;
  blurred: boolean;
  companion: boolean;
}

export interface JoinOptions {
  mic: boolean;
  cam: boolean;
  speak: boolean;
  devices?: DeviceChoice;
  companion?: boolean;
}

/** What the blur and noise processors need from the call. */
export interface ProcessorHost {
  lk: Lk;
  room: Room;
  stillCurrent(): boolean;
}

export interface Processors {
  attachNoise(host: ProcessorHost, track: LocalAudioTrack, onFailure: () => void): Promise<{ setEnabled(on: boolean): Promise<void>; stop(): Promise<void> } | null>;
  blur(host: ProcessorHost, track: LocalVideoTrack, on: boolean): Promise<void>;
}

export const NO_BLUR = "This browser can't blur the background.";
/** Inside the shell the camera's pictures never reach the page, so nothing can blur them. */
export const SHELL_NO_BLUR = "Background blur isn't available in the Vorpin app yet.";
const canDisplayCapture = () => typeof navigator !== "undefined" && typeof navigator.mediaDevices?.getDisplayMedia === "function";
const WATCH_MS = 1000;
const STUCK_MS = 2000;
const HEALTHY_MS = 10_000;

let lkLoad: Promise<Lk> | null = null;
/** The call library, loaded once. */
// The library adjusts the interface it finds as it loads, so inside the shell the
// engine's interface is put in place first.
export const loadCallLibrary = (): Promise<Lk> => (lkLoad ??= (async () => {
  if (isDesktopShell) await prepareCalls();
  return import("livekit-client");
})().catch((e) => {
  lkLoad = null;
  throw e;
}));

export class CallMedia {
  private state: CallMediaState;
  private readonly subscribers = new Set<() => void>();
  private readonly listeners = new Set<DataListener>();
  private joins = 0;
  private lk: Lk | null = null;
  private room: Room | null = null;
  private audioBox: HTMLElement | null = null;
  private readonly busy = new Set<string>();
  private noise: { track: LocalAudioTrack; setEnabled(on: boolean): Promise<void>; stop(): Promise<void> } | null = null;
  private noiseAttempt: Promise<void> | null = null;
  private blurredTrack: MediaStreamTrack | null = null;
  private watchTimer: ReturnType<typeof setInterval> | null = null;
  private stuck: { track: MediaStreamTrack; since: number } | null = null;
  private lastBad = 0;
  private restartedThisEpisode = false;
  private restoring = false;
  private readonly roomMutes: number[] = [];
  private readonly roomMuteListeners = new Set<() => void>();
  /** The tracks of a running native screen share. */
  private nativeShare: MediaStreamTrack[] | null = null;

  constructor(
    private readonly userId: () => string | null,
    private readonly processors: Processors | null = null,
  ) {
    this.state = {
      status: "idle", roomRecording: false, problem: null, reconnecting: false, needsAudio: false, needsMicrophone: false,
      people: [], me: null, mic: false, cam: false, screen: false, canShare: isDesktopShell || canDisplayCapture(),
      quiet: reduceNoiseWanted(), quietWorks: null, blurred: false, companion: false,
    };
  }

  subscribe = (fn: () => void): (() => void) => {
    this.subscribers.add(fn);
    return () => this.subscribers.delete(fn);
  };

  getSnapshot = (): CallMediaState => this.state;

  private set(patch: Partial<CallMediaState>): void {
    this.state = { ...this.state, ...patch };
    for (const fn of this.subscribers) fn();
  }

  /** Re-reads everything the screens show from the room. */
  private refresh = (): void => {
    const room = this.room;
    if (!room) return this.set({ people: [], me: null, mic: false, cam: false, screen: false });
    const lp = room.localParticipant;
    const people = [lp, ...room.remoteParticipants.values()].map((p) => this.person(p, p === lp));
    this.set({
      people, me: people[0] ?? null, roomRecording: room.isRecording,
      mic: lp.isMicrophoneEnabled, cam: lp.isCameraEnabled, screen: lp.isScreenShareEnabled,
    });
  };

  private person(p: Participant, isLocal: boolean): CallPerson {
    const lk = this.lk!;
    const track = (source: string) => {
      const pub = p.getTrackPublication(source as never);
      return pub && !pub.isMuted && pub.track ? pub.track.mediaStreamTrack : null;
    };
    const mic = p.getTrackPublication(lk.Track.Source.Microphone);
    return {
      identity: p.identity, name: p.name || "Someone", avatar: avatarOf(p.metadata), isLocal,
      speaks: p.permissions?.canPublish ?? true,
      micOn: !!mic && !mic.isMuted, camera: track(lk.Track.Source.Camera), screen: track(lk.Track.Source.ScreenShare),
      speaking: p.isSpeaking, quality: (p.connectionQuality as CallPerson["quality"]) ?? "unknown",
    };
  }

  /** Joins the room; true once live. A later join or leave voids this one at its next step. */
  async join(url: string, token: string, options: JoinOptions): Promise<boolean> {
    const count = ++this.joins;
    const companion = options.companion === true;
    // Connecting at once, so that nobody takes the previous call's end for this one's.
    this.set({
      status: "connecting", reconnecting: false, needsAudio: false, needsMicrophone: false, problem: null, blurred: false,
      quietWorks: null, companion, roomRecording: false, people: [], me: null,
    });
    await this.teardown();
    const overtaken = () => count !== this.joins;
    let room: Room | null = null;
    try {
      // Inside the shell the call runs on its engine, which is asked (once) first.
      if (isDesktopShell && !(await prepareCalls())) throw new Error("The call engine is not available.");
      const lk = (this.lk = await loadCallLibrary());
      if (overtaken()) return false;
      const devices = await this.presentChoice(options.devices);
      if (overtaken()) return false;
      const shell = isDesktopShell ? SHELL_CALL_OPTIONS : null;
      room = new lk.Room({
        adaptiveStream: true,
        dynacast: true,
        // The two-connection form: one to publish on, one to receive on.
        singlePeerConnection: false,
        ...(shell ? { stopMicTrackOnMute: shell.stopMicTrackOnMute } : {}),
        publishDefaults: { screenShareEncoding: { maxBitrate: 3_000_000, maxFramerate: 15 }, ...shell?.publishDefaults },
        audioCaptureDefaults: {
          channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: true,
          ...(devices.audioinput ? { deviceId: devices.audioinput } : {}),
        },
        videoCaptureDefaults: {
          resolution: shell?.cameraResolution ?? lk.VideoPresets.h720.resolution,
          ...(devices.videoinput ? { deviceId: devices.videoinput } : {}),
        },
        ...(devices.audiooutput ? { audioOutput: { deviceId: devices.audiooutput } } : {}),
      });
      // The shell plays the call's sound itself, on the speaker chosen here.
      if (isDesktopShell) await setShellSpeaker(devices.audiooutput ?? "").catch(() => undefined);
      this.room = room;
      this.wire(lk, room, count);
      await room.connect(url, token);
      if (overtaken() || this.room !== room) throw new Overtaken();
      await room.startAudio().catch(() => undefined);
      this.set({ needsAudio: !room.canPlaybackAudio });
      if (options.speak && !companion) {
        try {
          await room.localParticipant.setMicrophoneEnabled(options.mic);
          if (overtaken()) throw new Overtaken();
          const cam = storedCamera(this.userId()) ?? options.cam;
          await room.localParticipant.setCameraEnabled(cam);
        } catch (e) {
          if (e instanceof Overtaken) throw e;
          this.set({ problem: mediaErrorText(e) });
        }
      }
      if (overtaken() || this.room !== room) throw new Overtaken();
      this.refresh();
      this.set({ status: "live" });
      this.startWatchdog();
      void this.applyStoredBlur();
      return true;
    } catch (e) {
      if (room) await room.disconnect().catch(() => undefined);
      if (e instanceof Overtaken || overtaken()) return false;
      if (this.room === room) this.room = null;
      this.set({ status: "idle", problem: joinFailureText(e), people: [], me: null });
      return false;
    }
  }

  private async presentChoice(given?: DeviceChoice): Promise<DeviceChoice> {
    const stored = storedDevices(this.userId());
    const out: DeviceChoice = {};
    try {
      const present = await navigator.mediaDevices.enumerateDevices();
      for (const kind of ["audioinput", "videoinput", "audiooutput"] as const) {
        const id = stored[kind];
        if (id && present.some((d) => d.kind === kind && d.deviceId === id)) out[kind] = id;
      }
    } catch {
      // No device list: the defaults serve.
    }
    return { ...out, ...(given ?? {}) };
  }

  private wire(lk: Lk, room: Room, count: number): void {
    const E = lk.RoomEvent;
    const mine = () => this.room === room && count === this.joins;
    const rerender = () => mine() && this.refresh();
    for (const ev of [
      E.ParticipantConnected, E.ParticipantDisconnected, E.TrackSubscribed, E.TrackUnsubscribed, E.TrackMuted, E.TrackUnmuted,
      E.LocalTrackPublished, E.LocalTrackUnpublished, E.RecordingStatusChanged, E.ActiveSpeakersChanged,
      E.ParticipantNameChanged, E.ConnectionQualityChanged, E.ParticipantPermissionsChanged,
    ]) room.on(ev, rerender);
    room.on(E.TrackSubscribed, (track: RemoteTrack) => {
      if (mine() && track.kind === lk.Track.Kind.Audio && !this.state.companion) this.attachAudio(track);
    });
    room.on(E.TrackUnsubscribed, (track: RemoteTrack) => track.detach().forEach((el) => el.remove()));
    room.on(E.LocalTrackPublished, (pub: LocalTrackPublication) => {
      if (!mine()) return;
      if (pub.source === lk.Track.Source.Microphone && this.state.quiet) void this.attachNoise();
    });
    room.on(E.LocalTrackUnpublished, (pub: LocalTrackPublication) => {
      if (pub.source === lk.Track.Source.Microphone && this.noise) {
        void this.noise.stop();
        this.noise = null;
      }
    });
    // The room, not this page, turned the microphone off.
    room.localParticipant.on(lk.ParticipantEvent.TrackMuted, (pub) => {
      if (mine() && pub.source === lk.Track.Source.Microphone && !this.busy.has("mic")) {
        this.roomMutes.push(Date.now());
        this.roomMutes.splice(0, Math.max(0, this.roomMutes.length - 4));
        for (const fn of this.roomMuteListeners) fn();
      }
    });
    room.on(E.Reconnecting, () => mine() && this.set({ reconnecting: true }));
    room.on(E.Reconnected, () => {
      if (!mine()) return;
      this.set({ reconnecting: false, needsAudio: !room.canPlaybackAudio });
      if (this.state.quiet && !this.noise) void this.attachNoise();
    });
    room.on(E.AudioPlaybackStatusChanged, () => mine() && this.set({ needsAudio: !room.canPlaybackAudio }));
    room.on(E.Disconnected, () => {
      if (mine() && this.state.status !== "connecting") this.leave();
    });
    room.on(E.DataReceived, (payload: Uint8Array, participant?: RemoteParticipant) => {
      if (!mine()) return;
      const message = parseDataMessage(payload);
      if (!message) return;
      const identity = participant?.identity ?? "";
      const sender = { name: participant?.name || "Someone", identity, speaks: participant?.permissions?.canPublish ?? false };
      for (const fn of this.listeners) {
        try {
          fn(sender.name, message, identity, sender);
        } catch {
          // One listener's trouble is not the others'.
        }
      }
    });
  }

  private attachAudio(track: RemoteTrack): void {
    if (!this.audioBox) {
      this.audioBox = document.createElement("div");
      this.audioBox.hidden = true;
      this.audioBox.dataset.callAudio = "";
      document.body.appendChild(this.audioBox);
    }
    this.audioBox.appendChild(track.attach());
  }

  /** Room mutes of my microphone within the last `ms`. */
  roomMutedWithin(ms: number): boolean {
    const now = Date.now();
    return this.roomMutes.some((at) => now - at <= ms);
  }

  onRoomMute(fn: () => void): () => void {
    this.roomMuteListeners.add(fn);
    return () => this.roomMuteListeners.delete(fn);
  }

  private async teardown(): Promise<void> {
    this.stopWatchdog();
    const share = this.nativeShare;
    this.nativeShare = null;
    for (const t of share ?? []) t.stop();
    const room = this.room;
    this.room = null;
    if (this.noise) {
      const n = this.noise;
      this.noise = null;
      await n.stop().catch(() => undefined);
    }
    this.blurredTrack = null;
    if (room) await room.disconnect().catch(() => undefined);
    this.audioBox?.remove();
    this.audioBox = null;
  }

  leave(): void {
    this.joins += 1;
    void this.teardown();
    this.set({
      status: "ended", reconnecting: false, needsAudio: false, needsMicrophone: false, people: [], me: null,
      mic: false, cam: false, screen: false, blurred: false, roomRecording: false,
    });
  }

  private async once(kind: string, work: () => Promise<void>): Promise<void> {
    if (this.busy.has(kind)) return;
    this.busy.add(kind);
    try {
      await work();
    } finally {
      this.busy.delete(kind);
      this.refresh();
    }
  }

  async flip(kind: ControlKind): Promise<void> {
    const room = this.room;
    if (!room || !this.lk) return;
    if (this.state.companion && kind !== "screen") return this.set({ problem: COMPANION_ONLY });
    const lp = room.localParticipant;
    await this.once(kind, async () => {
      try {
        if (kind === "mic") await lp.setMicrophoneEnabled(!lp.isMicrophoneEnabled);
        else if (kind === "cam") {
          const on = !lp.isCameraEnabled;
          await lp.setCameraEnabled(on);
          storeCamera(this.userId(), on);
          if (on && this.state.blurred) await this.blur(true, true);
        } else if (isDesktopShell) {
          await this.flipNativeShare();
        } else {
          await lp.setScreenShareEnabled(!lp.isScreenShareEnabled, {
            audio: true, systemAudio: "include", resolution: { width: 1920, height: 1080, frameRate: 15 }, contentHint: "detail",
          } as never);
        }
      } catch (e) {
        // A cancelled picker says nothing; inside the shell a screen failure says its own sentence.
        if (kind === "screen" && e instanceof Error && (e.name === "AbortError" || /cancel/i.test(e.message))) return;
        this.set({ problem: kind === "screen" && isDesktopShell && e instanceof Error && e.message ? e.message : mediaErrorText(e) });
      }
    });
  }

  /** The shell's native capture, published as the screen share (and its sound). */
  private async flipNativeShare(): Promise<void> {
    const room = this.room;
    const lk = this.lk;
    if (!room || !lk) return;
    const lp = room.localParticipant;
    const unpublishAll = async () => {
      for (const source of [lk.Track.Source.ScreenShare, lk.Track.Source.ScreenShareAudio]) {
        const pub = lp.getTrackPublication(source);
        if (pub?.track) await lp.unpublishTrack(pub.track as LocalVideoTrack).catch(() => undefined);
      }
    };
    if (this.nativeShare) {
      const tracks = this.nativeShare;
      this.nativeShare = null;
      for (const t of tracks) t.stop();
      await unpublishAll();
      return;
    }
    const { nativeScreenCapture, shellCapture } = await import("../share/nativeScreenCapture.js");
    // On the shell's call engine the engine sends the screen itself; the picker is the same.
    const picked = await shellCapture.pick();
    const stream = (await shellScreenStream(picked)) ?? (await nativeScreenCapture(picked));
    const count = this.joins;
    const tracks = stream.getTracks();
    this.nativeShare = tracks;
    let ended = false;
    const onEnd = () => {
      if (ended) return;
      ended = true;
      if (this.nativeShare === tracks) this.nativeShare = null;
      for (const t of tracks) t.stop();
      void unpublishAll().then(() => this.refresh());
    };
    for (const t of tracks) t.addEventListener("ended", onEnd, { once: true });
    try {
      const video = stream.getVideoTracks()[0]!;
      video.contentHint = "detail";
      await lp.publishTrack(video, { source: lk.Track.Source.ScreenShare });
      const sound = stream.getAudioTracks()[0];
      if (sound) {
        await lp.publishTrack(sound, { source: lk.Track.Source.ScreenShareAudio, forceStereo: true, dtx: false, audioPreset: { maxBitrate: 128_000 } });
      }
      if (ended || this.room !== room || this.joins !== count) throw new Error("Screen sharing stopped.");
    } catch (e) {
      onEnd();
      throw e instanceof Error && e.message === "Screen sharing stopped." ? e : new Error("Screen sharing stopped.");
    }
  }

  send(message: CallDataMessage): void {
    void this.room?.localParticipant.publishData(encodeDataMessage(message), { reliable: true }).catch(() => undefined);
  }

  listen(handler: DataListener): () => void {
    this.listeners.add(handler);
    return () => this.listeners.delete(handler);
  }

  micTrack(): MediaStreamTrack | null {
    const lk = this.lk;
    const pub = lk && this.room?.localParticipant.getTrackPublication(lk.Track.Source.Microphone);
    return pub && !pub.isMuted ? pub.track?.mediaStreamTrack ?? null : null;
  }

  /** The room's remote microphone and screen sound tracks, and mine. */
  soundTracks(): MediaStreamTrack[] {
    const lk = this.lk;
    const room = this.room;
    if (!lk || !room) return [];
    const out: MediaStreamTrack[] = [];
    for (const p of [room.localParticipant, ...room.remoteParticipants.values()]) {
      for (const source of [lk.Track.Source.Microphone, lk.Track.Source.ScreenShareAudio]) {
        const t = p.getTrackPublication(source)?.track?.mediaStreamTrack;
        if (t && t.readyState === "live") out.push(t);
      }
    }
    return out;
  }

  async devices(): Promise<Record<"audioinput" | "videoinput" | "audiooutput", MediaDeviceInfo[]>> {
    const lk = this.lk ?? (await loadCallLibrary());
    const list = (kind: MediaDeviceKind) => lk.Room.getLocalDevices(kind).catch(() => [] as MediaDeviceInfo[]);
    return { audioinput: await list("audioinput"), videoinput: await list("videoinput"), audiooutput: await list("audiooutput") };
  }

  async switchDevice(kind: "audioinput" | "videoinput" | "audiooutput", id: string): Promise<void> {
    const room = this.room;
    if (!room) return;
    try {
      // The shell, not the page's media elements, plays the sound: the speaker is its choice.
      if (kind === "audiooutput" && isDesktopShell) {
        await setShellSpeaker(id);
        storeDevice(this.userId(), kind, id);
        return;
      }
      const ok = await room.switchActiveDevice(kind, id);
      if (ok === false) return this.set({ problem: DEVICE_REFUSED });
      storeDevice(this.userId(), kind, id);
    } catch {
      this.set({ problem: DEVICE_FAILED });
    } finally {
      // A switched camera or microphone is a new media track: the tiles take it up.
      if (this.room === room) this.refresh();
    }
  }

  async restoreMicrophone(): Promise<void> {
    const lk = this.lk;
    const pub = lk && this.room?.localParticipant.getTrackPublication(lk.Track.Source.Microphone);
    if (!pub || !pub.isMuted || pub.track?.mediaStreamTrack.readyState !== "ended") return;
    try {
      await this.room!.localParticipant.setMicrophoneEnabled(true);
      this.set({ needsMicrophone: false });
    } catch (e) {
      this.set({ problem: mediaErrorText(e) });
    }
  }

  startAudio(): Promise<void> {
    return this.restore(true);
  }

  async activate(cam: boolean, speak: boolean): Promise<void> {
    const room = this.room;
    if (!room || !this.lk) return;
    this.set({ companion: false });
    for (const p of room.remoteParticipants.values()) {
      for (const pub of p.audioTrackPublications.values()) if (pub.track) this.attachAudio(pub.track);
    }
    await room.startAudio().catch(() => undefined);
    if (!speak) return this.refresh();
    try {
      await room.localParticipant.setMicrophoneEnabled(true);
      await room.localParticipant.setCameraEnabled(storedCamera(this.userId()) ?? cam);
    } catch (e) {
      this.set({ problem: mediaErrorText(e) });
    }
    this.refresh();
  }

  /** Ready to take a call over: the microphone as wanted, with a pending noise filter settled. */
  async readyForTransfer(microphone: boolean): Promise<boolean> {
    if (!microphone) return !this.state.mic;
    await this.noiseAttempt;
    const lk = this.lk;
    const pub = lk && this.room?.localParticipant.getTrackPublication(lk.Track.Source.Microphone);
    const t = pub?.track?.mediaStreamTrack;
    return !!pub && !pub.isMuted && !!t && t.readyState === "live" && t.enabled && !t.muted;
  }

  async reacquireTransferredMicrophone(): Promise<void> {
    const lk = this.lk;
    const pub = lk && this.room?.localParticipant.getTrackPublication(lk.Track.Source.Microphone);
    if (!pub || pub.isMuted || !pub.track) return;
    await this.noiseAttempt;
    if (this.noise) {
      await this.noise.stop().catch(() => undefined);
      this.noise = null;
    }
    await (pub.track as LocalAudioTrack).restartTrack();
    this.set({ quietWorks: false });
  }

  // ---- noise reduction and blur ----

  private host(): ProcessorHost | null {
    const room = this.room;
    if (!room || !this.lk) return null;
    const count = this.joins;
    return { lk: this.lk, room, stillCurrent: () => this.room === room && this.joins === count };
  }

  private attachNoise(): Promise<void> {
    if (this.noiseAttempt || !this.processors) return this.noiseAttempt ?? Promise.resolve();
    const host = this.host();
    const lk = this.lk;
    const pub = lk && host?.room.localParticipant.getTrackPublication(lk.Track.Source.Microphone);
    const track = pub?.track as LocalAudioTrack | undefined;
    if (!host || !track) return Promise.resolve();
    const published = () => host.room.localParticipant.getTrackPublication(lk!.Track.Source.Microphone)?.track === track;
    this.noiseAttempt = (async () => {
      const running = await this.processors!.attachNoise(host, track, () => {
        if (this.noise?.track === track) this.noise = null;
        this.set({ quietWorks: false });
      });
      if (!running) return this.set({ quietWorks: false });
      if (!host.stillCurrent() || !published()) {
        await running.stop();
        return;
      }
      this.noise = { track, ...running };
      await running.setEnabled(this.state.quiet).catch(() => this.set({ quietWorks: false }));
      this.set({ quietWorks: true });
    })().finally(() => {
      this.noiseAttempt = null;
    });
    return this.noiseAttempt;
  }

  async setQuiet(on: boolean): Promise<void> {
    storeReduceNoise(on);
    this.set({ quiet: on });
    if (this.noise) {
      await this.noise.setEnabled(on).catch(() => this.set({ quietWorks: false }));
    } else if (on) {
      await this.attachNoise();
    }
  }

  async blur(on: boolean, again = false): Promise<void> {
    const run = async () => {
      const host = this.host();
      const lk = this.lk;
      const pub = lk && host?.room.localParticipant.getTrackPublication(lk.Track.Source.Camera);
      const track = pub?.track as LocalVideoTrack | undefined;
      if (!host || !track || !this.processors) return;
      try {
        await this.processors.blur(host, track, on);
        if (!host.stillCurrent()) {
          await track.stopProcessor().catch(() => undefined);
          return;
        }
        storeBlur(this.userId(), on);
        this.blurredTrack = on ? track.mediaStreamTrack : null;
        this.set({ blurred: on });
      } catch (e) {
        console.warn("Background blur failed", e);
        await track.stopProcessor().catch(() => undefined);
        const message = e instanceof Error ? e.message : "";
        const problem = message === NO_BLUR || message === SHELL_NO_BLUR ? message : `The background couldn't be blurred${message ? ` (${message.slice(0, 120)})` : ""}.`;
        this.set({ blurred: false, problem });
      }
    };
    if (again) return run();
    return this.once("blur", run);
  }

  private async applyStoredBlur(): Promise<void> {
    if (!this.state.cam || !storedBlur(this.userId())) return;
    const lk = this.lk;
    const t = lk && this.room?.localParticipant.getTrackPublication(lk.Track.Source.Camera)?.track?.mediaStreamTrack;
    if (t && this.blurredTrack !== t) await this.blur(true);
  }

  // ---- the track watchdog ----

  private startWatchdog(): void {
    this.stopWatchdog();
    const events = ["focus", "pageshow"] as const;
    const soft = () => void this.restore(false);
    const visible = () => document.visibilityState === "visible" && soft();
    for (const e of events) window.addEventListener(e, soft);
    document.addEventListener("visibilitychange", visible);
    navigator.mediaDevices?.addEventListener?.("devicechange", soft);
    const timer = setInterval(() => this.tick(), WATCH_MS);
    this.watchTimer = timer;
    this.unwatch = () => {
      clearInterval(timer);
      for (const e of events) window.removeEventListener(e, soft);
      document.removeEventListener("visibilitychange", visible);
      navigator.mediaDevices?.removeEventListener?.("devicechange", soft);
    };
  }

  private unwatch: (() => void) | null = null;

  private stopWatchdog(): void {
    this.unwatch?.();
    this.unwatch = null;
    this.watchTimer = null;
    this.stuck = null;
  }

  private localMedia(): { pub: LocalTrackPublication; track: MediaStreamTrack }[] {
    const lk = this.lk;
    const room = this.room;
    if (!lk || !room) return [];
    const out: { pub: LocalTrackPublication; track: MediaStreamTrack }[] = [];
    for (const source of [lk.Track.Source.Microphone, lk.Track.Source.Camera]) {
      const pub = room.localParticipant.getTrackPublication(source);
      const track = pub?.track?.mediaStreamTrack;
      if (pub && track) out.push({ pub, track });
    }
    return out;
  }

  /** One watchdog step; `now` is the page clock. */
  tick(now = Date.now()): void {
    if (this.state.status !== "live" || this.state.companion || document.visibilityState === "hidden") return;
    const lk = this.lk!;
    const mic = this.room?.localParticipant.getTrackPublication(lk.Track.Source.Microphone);
    this.set({ needsMicrophone: !!mic?.isMuted && mic.track?.mediaStreamTrack.readyState === "ended" });
    const bad = this.localMedia().find(({ pub, track }) => !pub.isMuted && (track.muted || track.readyState === "ended"));
    if (!bad) {
      this.stuck = null;
      if (now - this.lastBad >= HEALTHY_MS) this.restartedThisEpisode = false;
      return;
    }
    this.lastBad = now;
    if (this.stuck?.track !== bad.track) this.stuck = { track: bad.track, since: now };
    if (now - this.stuck.since >= STUCK_MS && !this.restartedThisEpisode) void this.restore(false, true);
  }

  private async restore(force: boolean, fromWatchdog = false): Promise<void> {
    if (this.restoring || !this.room) return;
    this.restoring = true;
    const room = this.room;
    try {
      if (force || !this.restartedThisEpisode) {
        for (const { pub, track } of this.localMedia()) {
          if (!pub.isMuted && (track.muted || track.readyState === "ended")) {
            await (pub.track as LocalAudioTrack | LocalVideoTrack).restartTrack();
            if (fromWatchdog || !force) this.restartedThisEpisode = true;
          }
        }
        if (this.room === room) this.refresh();
      }
      await room.startAudio();
      for (const el of this.audioBox?.querySelectorAll("audio") ?? []) await el.play().catch(() => undefined);
      this.set({ needsAudio: !room.canPlaybackAudio });
    } catch {
      this.set({ needsAudio: true, problem: MEDIA_INTERRUPTED });
    } finally {
      this.restoring = false;
    }
  }

  setProblem(problem: string | null): void {
    this.set({ problem });
  }

  dispose(): void {
    this.leave();
  }
}

class Overtaken extends Error {}
