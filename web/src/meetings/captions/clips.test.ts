import { describe, expect, it } from "vitest";
import { decide, newClip, noteSpeech, TICK_MS, VoiceMeter, type ClipState } from "./clips";

/** Runs a clip through `ms` of ticks, speaking where `speaking(t)` says; the first decision that is not "go on". */
function run(speaking: (t: number) => boolean, ms: number): { decision: string; at: number; clip: ClipState } {
  const clip = newClip(0);
  for (let t = TICK_MS; t <= ms; t += TICK_MS) {
    if (speaking(t)) noteSpeech(clip, t);
    const d = decide(clip, t);
    if (d !== "go on") return { decision: d, at: t, clip };
  }
  return { decision: "go on", at: ms, clip };
}

describe("cutting speech into clips", () => {
  it("drops eight seconds of silence without hearing anything", () => {
    const r = run(() => false, 10_000);
    expect(r.decision).toBe("drop");
    expect(r.at).toBe(8050);
  });

  it("never sends a short cough of under 250 ms of speech", () => {
    const r = run((t) => t <= 200, 31_000);
    expect(r.decision).toBe("drop");
    expect(r.clip.speechMs).toBe(200);
  });

  it("ends a spoken sentence once 650 ms have been quiet", () => {
    const r = run((t) => t <= 1000, 5000);
    expect(r.decision).toBe("hear");
    expect(r.at).toBe(1700);
    expect(r.clip.started).toBe(0);
    expect(r.clip.ended).toBe(1000);
  });

  it("cuts a monologue at 30 s, or just after 25 s at its first short pause", () => {
    expect(run(() => true, 40_000)).toMatchObject({ decision: "hear", at: 30_050 });
    // The last speech at 25,950 ms; more than 120 ms quiet at 26,100 ms.
    expect(run((t) => t < 26_000 || t > 26_200, 40_000)).toMatchObject({ decision: "hear", at: 26_100 });
  });

  it("follows a noise floor that moves with the room", () => {
    const meter = new VoiceMeter();
    expect(meter.isSpeech(0.03)).toBe(true);
    // A steady hum pulls the floor up until the same level no longer counts as speech.
    for (let i = 0; i < 400; i++) meter.isSpeech(0.011);
    expect(meter.isSpeech(0.03)).toBe(false);
    expect(meter.isSpeech(0.2)).toBe(true);
  });
});
