// A stand-in for the page's Audio for tests: jsdom cannot play media.

export type PlayOutcome = "play" | "blocked" | "fail";

export class FakeAudio extends EventTarget {
  static made: FakeAudio[] = [];
  static outcomes: PlayOutcome[] = [];
  static sinkFailure = false;

  src = "";
  preload = "";
  loop = false;
  volume = 1;
  paused = true;
  sinkId = "";
  plays = 0;
  released = false;

  constructor() {
    super();
    FakeAudio.made.push(this);
  }

  static reset(): void {
    FakeAudio.made = [];
    FakeAudio.outcomes = [];
    FakeAudio.sinkFailure = false;
  }

  play(): Promise<void> {
    this.plays++;
    const outcome = FakeAudio.outcomes.shift() ?? "play";
    if (outcome === "blocked") return Promise.reject(new DOMException("no gesture yet", "NotAllowedError"));
    if (outcome === "fail") return Promise.reject(new DOMException("unsupported", "NotSupportedError"));
    this.paused = false;
    return Promise.resolve();
  }

  pause(): void {
    this.paused = true;
  }

  load(): void {
    if (this.src === "") this.released = true;
  }

  removeAttribute(name: string): void {
    if (name === "src") this.src = "";
  }

  setSinkId(id: string): Promise<void> {
    if (FakeAudio.sinkFailure) return Promise.reject(new DOMException("no such device", "NotFoundError"));
    this.sinkId = id;
    return Promise.resolve();
  }
}
