// Extra noise reduction on the microphone: a noise model in an audio worklet,
// mixed against the dry signal so that exactly one of the model and the
// browser's own suppression is active at any moment.
import type { AudioProcessorOptions, Track, TrackProcessor } from "livekit-client";

export type NoiseAlgorithm = "gtcrn" | "rnnoise";

export const NOISE_BASE = "/media/noise/0.4.1/";
const RATE = 48_000;

type NoiseLib = typeof import("@sapphi-red/web-noise-suppressor");
let libLoad: Promise<NoiseLib> | null = null;
const loadLib = () => (libLoad ??= import("@sapphi-red/web-noise-suppressor").catch((e) => {
  libLoad = null;
  throw e;
}));

// Model bytes once per page and algorithm; a failed fetch is forgotten.
const modelBytes = new Map<NoiseAlgorithm, Promise<ArrayBuffer>>();
const worklets = new WeakMap<BaseAudioContext, Map<NoiseAlgorithm, Promise<void>>>();

function model(lib: NoiseLib, algorithm: NoiseAlgorithm): Promise<ArrayBuffer> {
  let p = modelBytes.get(algorithm);
  if (!p) {
    p = algorithm === "gtcrn"
      ? lib.loadGtcrn({ url: NOISE_BASE + "gtcrn.wasm" })
      : lib.loadRnnoise({ url: NOISE_BASE + "rnnoise.wasm", simdUrl: NOISE_BASE + "rnnoise_simd.wasm" });
    p.catch(() => modelBytes.delete(algorithm));
    modelBytes.set(algorithm, p);
  }
  return p;
}

function worklet(ctx: AudioContext, algorithm: NoiseAlgorithm): Promise<void> {
  let perContext = worklets.get(ctx);
  if (!perContext) worklets.set(ctx, (perContext = new Map()));
  let p = perContext.get(algorithm);
  if (!p) {
    p = ctx.audioWorklet.addModule(NOISE_BASE + `${algorithm}Worklet.js`);
    p.catch(() => perContext!.delete(algorithm));
    perContext.set(algorithm, p);
  }
  return p;
}

/** Resumes a context that is not running, waiting at most `ms`. */
export async function resumeContext(ctx: BaseAudioContext, ms = 2000): Promise<void> {
  if (ctx.state !== "running") {
    let timer: ReturnType<typeof setTimeout> | undefined;
    await Promise.race([
      (ctx as AudioContext).resume(),
      new Promise<never>((_, fail) => (timer = setTimeout(() => fail(new Error("Audio processing did not resume")), ms))),
    ]).finally(() => clearTimeout(timer));
  }
  if ((ctx.state as string) !== "running") throw new Error("Audio processing is not running");
}

function withTimeout<T>(p: Promise<T>, ms: number, message: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  return Promise.race([p, new Promise<never>((_, fail) => (timer = setTimeout(() => fail(new Error(message)), ms)))])
    .finally(() => clearTimeout(timer));
}

type ModelNode = AudioWorkletNode & { destroy(): void };

export class LocalNoiseProcessor implements TrackProcessor<Track.Kind.Audio, AudioProcessorOptions> {
  readonly name = "Vorpin local noise reduction";
  processedTrack?: MediaStreamTrack;
  private ctx: AudioContext | null = null;
  private ownContext = false;
  private input: MediaStreamTrack | null = null;
  private source: MediaStreamAudioSourceNode | null = null;
  private node: ModelNode | null = null;
  private dry: GainNode | null = null;
  private wet: GainNode | null = null;
  private destination: MediaStreamAudioDestinationNode | null = null;
  private enabled = true;
  private connected = false;
  private dead = false;
  private queue: Promise<void> = Promise.resolve();
  private unwatch: (() => void) | null = null;

  constructor(
    private readonly onFailure: () => void,
    readonly algorithm: NoiseAlgorithm = "gtcrn",
  ) {}

  async init(opts: AudioProcessorOptions): Promise<void> {
    try {
      await this.build(opts);
    } catch (e) {
      await this.destroy();
      throw e;
    }
  }

  private async build({ track, audioContext }: AudioProcessorOptions): Promise<void> {
    const lib = await loadLib();
    if (audioContext && audioContext.sampleRate === RATE) {
      this.ctx = audioContext;
    } else {
      this.ctx = new AudioContext({ sampleRate: RATE, latencyHint: "interactive" });
      this.ownContext = true;
    }
    const ctx = this.ctx;
    if (!ctx.audioWorklet) throw new Error("Audio processing is unavailable");
    await resumeContext(ctx);
    const [bytes] = await Promise.all([model(lib, this.algorithm), worklet(ctx, this.algorithm)]);
    const Node = this.algorithm === "gtcrn" ? lib.GtcrnWorkletNode : lib.RnnoiseWorkletNode;
    const node = new Node(ctx, { maxChannels: 1, wasmBinary: bytes }) as ModelNode;
    node.channelCount = 1;
    node.channelCountMode = "explicit";
    this.node = node;
    this.input = track;
    this.source = ctx.createMediaStreamSource(new MediaStream([track]));
    this.dry = new GainNode(ctx, { gain: 1, channelCount: 1, channelCountMode: "explicit" });
    this.wet = new GainNode(ctx, { gain: 0 });
    this.destination = ctx.createMediaStreamDestination();
    this.destination.channelCount = 1;
    this.source.connect(this.dry).connect(this.destination);
    this.wet.connect(this.destination);
    this.processedTrack = this.destination.stream.getAudioTracks()[0];
    await withTimeout(this.ready(node), 8000, "Noise filter did not initialize");
    node.onprocessorerror = () => {
      if (this.dead) return;
      // The model stopped: the dry signal and the browser's own suppression carry on.
      this.disconnectModel();
      this.dry?.gain.setTargetAtTime(1, ctx.currentTime, 0.005);
      this.wet?.gain.setTargetAtTime(0, ctx.currentTime, 0.005);
      void this.input?.applyConstraints({ noiseSuppression: true }).catch(() => undefined);
      this.onFailure();
    };
    await this.setEnabled(this.enabled);
    await resumeContext(ctx);
    const watch = () => {
      if (!this.dead && ctx.state !== "running") this.onFailure();
    };
    ctx.addEventListener("statechange", watch);
    this.unwatch = () => ctx.removeEventListener("statechange", watch);
  }

  // The model's worklet may tell it is ready or failed; one that says nothing is
  // ready once it has run without a processor error for a moment.
  private ready(node: AudioWorkletNode): Promise<void> {
    return new Promise((done, fail) => {
      const settle = setTimeout(done, 250);
      node.port.onmessage = (e: MessageEvent) => {
        if (e.data === "ready") {
          clearTimeout(settle);
          done();
        } else if (e.data && typeof e.data === "object" && typeof (e.data as { error?: unknown }).error === "string") {
          clearTimeout(settle);
          fail(new Error((e.data as { error: string }).error));
        }
      };
      node.addEventListener("processorerror", () => {
        clearTimeout(settle);
        fail(new Error("Noise filter did not initialize"));
      }, { once: true });
    });
  }

  private disconnectModel(): void {
    if (!this.connected || !this.source || !this.node || !this.wet) return;
    try {
      this.source.disconnect(this.node);
      this.node.disconnect(this.wet);
    } catch {
      // Already apart.
    }
    this.connected = false;
  }

  /** Switches between the model and the browser's own suppression, one change after another. */
  setEnabled(on: boolean): Promise<void> {
    this.enabled = on;
    const step = async () => {
      const ctx = this.ctx;
      if (!ctx || !this.source || !this.node || !this.dry || !this.wet) return;
      await this.input?.applyConstraints({ noiseSuppression: !on }).catch(() => undefined);
      if (on && !this.connected) {
        this.source.connect(this.node).connect(this.wet);
        this.connected = true;
      } else if (!on) {
        this.disconnectModel();
      }
      this.dry.gain.setTargetAtTime(on ? 0 : 1, ctx.currentTime, 0.005);
      this.wet.gain.setTargetAtTime(on ? 1 : 0, ctx.currentTime, 0.005);
    };
    this.queue = this.queue.then(step, step);
    return this.queue;
  }

  async restart(opts: AudioProcessorOptions): Promise<void> {
    await this.destroy();
    this.dead = false;
    await this.init(opts);
  }

  async destroy(): Promise<void> {
    this.dead = true;
    this.unwatch?.();
    this.unwatch = null;
    await this.queue.catch(() => undefined);
    try {
      this.source?.disconnect();
      this.node?.disconnect();
    } catch {
      // Already apart.
    }
    if (this.node) {
      const node = this.node;
      const destroyed = new Promise<void>((done) => {
        node.port.onmessage = (e: MessageEvent) => e.data === "destroyed" && done();
        setTimeout(done, 200);
      });
      node.destroy();
      await destroyed;
      node.port.close();
    }
    this.dry?.disconnect();
    this.wet?.disconnect();
    this.processedTrack?.stop();
    if (this.input && this.input.readyState === "live") await this.input.applyConstraints({ noiseSuppression: true }).catch(() => undefined);
    if (this.ownContext) await this.ctx?.close().catch(() => undefined);
    this.ctx = this.source = this.node = this.dry = this.wet = this.destination = this.input = null;
    this.processedTrack = undefined;
    this.connected = false;
    this.ownContext = false;
  }
}
