#!/usr/bin/env node
// Synthesises the client's eleven tones as small mono WAV files (22,050 Hz,
// 16-bit), so every engine plays them without a decoder of its own: knocks,
// chimes, rings, calling pulses, a bell and a speaker chime. Run it again only
// to change the sounds; the files are kept in the tree.
// usage: node scripts/make-tones.mjs
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const RATE = 22_050;
const OUT = join(dirname(fileURLToPath(import.meta.url)), "..", "web", "public", "sounds");

/** A buffer of `seconds` of silence to mix notes into. */
const track = (seconds) => new Float64Array(Math.round(seconds * RATE));

/** Adds a note: partials [ratio, gain], an attack and an exponential decay. */
function note(out, at, freq, { length = 0.6, decay = 6, attack = 0.004, gain = 0.5, partials = [[1, 1]] } = {}) {
  const start = Math.round(at * RATE);
  const n = Math.round(length * RATE);
  for (let i = 0; i < n && start + i < out.length; i++) {
    const t = i / RATE;
    const envelope = Math.min(1, t / attack) * Math.exp(-decay * t);
    let sample = 0;
    for (const [ratio, g] of partials) sample += g * Math.sin(2 * Math.PI * freq * ratio * t);
    out[start + i] += gain * envelope * sample;
  }
}

/** A knock on wood: a low thump with a short, damped body. */
function knock(out, at, gain = 0.8) {
  note(out, at, 110, { length: 0.16, decay: 38, attack: 0.001, gain, partials: [[1, 1], [2.3, 0.45], [3.9, 0.2]] });
  let seed = 7;
  const start = Math.round(at * RATE);
  for (let i = 0; i < 0.012 * RATE; i++) {
    seed = (seed * 16807) % 2147483647;
    out[start + i] += gain * 0.35 * (seed / 2147483647 - 0.5) * Math.exp(-i / (0.003 * RATE));
  }
}

const WARM = [[1, 1], [2, 0.35], [3, 0.12]];
const CRISP = [[1, 1], [2.01, 0.5], [4.02, 0.25], [6.1, 0.08]];
const BELL = [[1, 1], [2.76, 0.45], [5.4, 0.25], [8.93, 0.12]];

function ring(partials, base, seconds) {
  const out = track(seconds);
  const steps = [0, 4, 7, 12];
  for (const burst of [0, 0.9]) steps.forEach((s, i) => note(out, burst + i * 0.13, base * 2 ** (s / 12), { length: 0.7, decay: 5, gain: 0.32, partials }));
  return out;
}

const tones = {
  "knock.wav": (() => { const o = track(0.8); [0, 0.2, 0.4].forEach((t) => knock(o, t)); return o; })(),
  "double-knock.wav": (() => { const o = track(0.6); [0, 0.2].forEach((t) => knock(o, t)); return o; })(),
  "warm-alert.wav": (() => { const o = track(1.2); note(o, 0, 659.25, { gain: 0.4, partials: WARM }); note(o, 0.14, 880, { gain: 0.4, length: 1, decay: 4, partials: WARM }); return o; })(),
  "crisp-alert.wav": (() => { const o = track(1.0); note(o, 0, 1046.5, { gain: 0.32, partials: CRISP, decay: 7 }); note(o, 0.1, 1568, { gain: 0.3, length: 0.9, partials: CRISP, decay: 6 }); return o; })(),
  "warm-ring.wav": ring(WARM, 523.25, 2.4),
  "warm-ring-low.wav": ring(WARM, 349.23, 2.4),
  "crisp-ring.wav": ring(CRISP, 783.99, 2.4),
  "crisp-ring-low.wav": ring(CRISP, 523.25, 2.4),
  "calling.wav": (() => { const o = track(2.0); [0, 0.5].forEach((t) => note(o, t, 440, { length: 0.35, decay: 3, attack: 0.03, gain: 0.3, partials: WARM })); return o; })(),
  "timer-bell.wav": (() => { const o = track(2.4); note(o, 0, 880, { length: 2.4, decay: 1.8, gain: 0.4, partials: BELL }); note(o, 0.9, 880, { length: 1.5, decay: 2.2, gain: 0.3, partials: BELL }); return o; })(),
  "speaker-chime.wav": (() => { const o = track(1.4); [523.25, 659.25, 783.99].forEach((f, i) => note(o, i * 0.18, f, { length: 0.9, decay: 4, gain: 0.3, partials: WARM })); return o; })(),
};

function wav(samples) {
  const data = Buffer.alloc(samples.length * 2);
  let peak = 0;
  for (const s of samples) peak = Math.max(peak, Math.abs(s));
  const scale = peak > 0.95 ? 0.95 / peak : 1;
  samples.forEach((s, i) => data.writeInt16LE(Math.round(Math.max(-1, Math.min(1, s * scale)) * 32767), i * 2));
  const head = Buffer.alloc(44);
  head.write("RIFF", 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write("WAVEfmt ", 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(RATE, 24);
  head.writeUInt32LE(RATE * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write("data", 36);
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

mkdirSync(OUT, { recursive: true });
for (const [name, samples] of Object.entries(tones)) writeFileSync(join(OUT, name), wav(samples));
console.log(`wrote ${Object.keys(tones).length} tones to ${OUT}`);
