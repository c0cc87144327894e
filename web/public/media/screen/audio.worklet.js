// Shared sound of a native screen share: raw stereo packets from the shell
// played through a ring of 200 ms; playback starts after 40 ms are queued,
// and a lost packet empties the ring rather than play sound out of order.
const RING = 19200;
const START = 3840;
const MAX_FRAMES = 960;

class SharedSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ring = new Float32Array(RING);
    this.read = 0;
    this.fill = 0;
    this.expected = null;
    this.started = false;
    this.port.onmessage = (e) => this.take(e.data);
  }

  empty() {
    this.fill = 0;
    this.read = 0;
    this.started = false;
  }

  take(data) {
    const buffer = data instanceof ArrayBuffer ? data : data && data.buffer instanceof ArrayBuffer ? data.buffer : null;
    if (!buffer || buffer.byteLength < 8) return;
    const view = new DataView(buffer);
    const seq = view.getUint32(0, true);
    const n = view.getUint32(4, true);
    if (n > MAX_FRAMES || buffer.byteLength !== 8 + 8 * n) return;
    if ((this.expected !== null && seq !== this.expected) || this.fill + 2 * n > RING) this.empty();
    this.expected = (seq + 1) >>> 0;
    let at = (this.read + this.fill) % RING;
    for (let i = 0; i < 2 * n; i++) {
      this.ring[at] = view.getFloat32(8 + 4 * i, true);
      at = (at + 1) % RING;
    }
    this.fill += 2 * n;
    this.port.postMessage("ack");
  }

  process(_inputs, outputs) {
    const out = outputs[0];
    if (!out || out.length === 0) return true;
    if (!this.started && this.fill >= START) this.started = true;
    const frames = out[0].length;
    for (let f = 0; f < frames; f++) {
      if (this.started && this.fill >= 2) {
        const left = this.ring[this.read];
        const right = this.ring[(this.read + 1) % RING];
        this.read = (this.read + 2) % RING;
        this.fill -= 2;
        out[0][f] = left;
        for (let c = 1; c < out.length; c++) out[c][f] = right;
      } else {
        this.started = false;
        for (let c = 0; c < out.length; c++) out[c][f] = 0;
      }
    }
    return true;
  }
}

registerProcessor("vorpin-shared-sound", SharedSound);
