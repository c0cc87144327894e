// WebKitGTK never starts an <audio> element whose source is a stream made by WebAudio:
// its play() stays pending for good, and the call library waits on it before it turns
// on the microphone. Such an element plays nothing here anyway (the shell plays the
// sound of remote tracks itself), so for an element that holds only the layer's remote
// sound tracks, play() and pause() answer at once and `paused` says what the page
// asked for. Every other element is left as it is. This can go when the web view
// plays such streams.
const shellTracks = new WeakSet<MediaStreamTrack>();
const asked = new WeakMap<HTMLMediaElement, boolean>();  // element -> paused, as the page asked
let installed = false;

/** A remote sound track the shell plays itself. */
export function playedByShell(track: MediaStreamTrack): void {
  shellTracks.add(track);
}

function onlyShellSound(el: HTMLMediaElement): boolean {
  const src = el.srcObject as MediaStream | null;
  if (!src || typeof src.getTracks !== "function") return false;
  const tracks = src.getTracks();
  return tracks.length > 0 && tracks.every((t) => shellTracks.has(t));
}

export function installPlayedByShell(proto: HTMLMediaElement = globalThis.HTMLMediaElement?.prototype): void {
  if (installed || !proto) return;
  installed = true;
  const play = proto.play;
  const pause = proto.pause;
  const paused = Object.getOwnPropertyDescriptor(proto, "paused")?.get;
  proto.play = function (this: HTMLMediaElement) {
    if (!onlyShellSound(this)) return play.call(this);
    if (asked.get(this) !== false) {
      asked.set(this, false);
      this.dispatchEvent(new Event("play"));
      this.dispatchEvent(new Event("playing"));
    }
    return Promise.resolve();
  };
  proto.pause = function (this: HTMLMediaElement) {
    if (!onlyShellSound(this)) return pause.call(this);
    if (asked.get(this) === false) {
      asked.set(this, true);
      this.dispatchEvent(new Event("pause"));
    }
  };
  if (paused) {
    Object.defineProperty(proto, "paused", {
      configurable: true,
      enumerable: true,
      get(this: HTMLMediaElement) {
        return onlyShellSound(this) ? asked.get(this) ?? true : paused.call(this);
      },
    });
  }
}
