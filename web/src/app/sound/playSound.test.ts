import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeAudio } from "./fakeAudio";
import { playSound, playingSoundCount } from "./playSound";
import { SOUNDS_CHANGE_EVENT, readSoundPrefs, setSoundOwner, soundPrefsKey } from "./prefs";

beforeEach(() => {
  FakeAudio.reset();
  vi.stubGlobal("Audio", FakeAudio);
  localStorage.clear();
  setSoundOwner(null);
});

afterEach(() => {
  for (const audio of FakeAudio.made) audio.dispatchEvent(new Event("error"));
});

const only = (): FakeAudio => {
  expect(FakeAudio.made).toHaveLength(1);
  return FakeAudio.made[0]!;
};

describe("readSoundPrefs", () => {
  it("gives the defaults for nothing or for unreadable values", () => {
    const defaults = readSoundPrefs(null);
    expect(defaults.message).toEqual({ tone: "knock", volume: 0.9 });
    expect(defaults.calling).toEqual({ tone: "pulse", volume: 0.7 });
    expect(defaults.speaker).toEqual({ tone: "speakerChime", volume: 0.85 });
    for (const bad of ["{", "null", "[]", '"text"', "42"]) {
      localStorage.setItem(soundPrefsKey("p1"), bad);
      expect(readSoundPrefs("p1")).toEqual(defaults);
    }
  });

  it("keeps what is valid per kind and repairs the rest", () => {
    localStorage.setItem(
      soundPrefsKey("p1"),
      JSON.stringify({
        message: { tone: "crispAlert", volume: 0.3 },
        incoming: { tone: "pulse", volume: 2 },
        calling: { tone: "crispLow", volume: "loud" },
        timer: { volume: -1 },
        speaker: "nonsense",
      }),
    );
    expect(readSoundPrefs("p1")).toEqual({
      message: { tone: "crispAlert", volume: 0.3 },
      incoming: { tone: "warmRing", volume: 1 },
      calling: { tone: "crispLow", volume: 0.7 },
      timer: { tone: "timerBell", volume: 0 },
      speaker: { tone: "speakerChime", volume: 0.85 },
    });
  });

  it("keeps owners apart, with guest before sign-in", () => {
    expect(soundPrefsKey(null)).toBe("vorpin.sounds.v1.guest");
    localStorage.setItem(soundPrefsKey("p1"), JSON.stringify({ message: { tone: "doubleKnock", volume: 0.5 } }));
    expect(readSoundPrefs("p2").message.tone).toBe("knock");
    expect(readSoundPrefs("p1").message.tone).toBe("doubleKnock");
  });
});

describe("playSound", () => {
  it("plays the owner's tone at the owner's volume", async () => {
    setSoundOwner("p1");
    localStorage.setItem(soundPrefsKey("p1"), JSON.stringify({ incoming: { tone: "crispRing", volume: 0.4 } }));
    const sound = playSound("incoming", { loop: true });
    expect(await sound.started).toBe(true);
    const audio = only();
    expect(audio.src).toBe("/sounds/crisp-ring.wav");
    expect(audio.volume).toBe(0.4);
    expect(audio.loop).toBe(true);
    expect(audio.preload).toBe("auto");
    sound.stop();
  });

  it("stops idempotently and releases the file", async () => {
    const sound = playSound("message");
    await sound.started;
    expect(playingSoundCount()).toBe(1);
    sound.stop();
    sound.stop();
    const audio = only();
    expect(audio.paused).toBe(true);
    expect(audio.released).toBe(true);
    expect(playingSoundCount()).toBe(0);
  });

  it("a looping ring blocked by the browser starts at the next key press", async () => {
    FakeAudio.outcomes = ["blocked"];
    const sound = playSound("incoming", { loop: true });
    expect(await sound.started).toBe(false);
    const audio = only();
    expect(audio.paused).toBe(true);
    expect(playingSoundCount()).toBe(1);

    window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }));
    await vi.waitFor(() => expect(audio.paused).toBe(false));
    expect(audio.plays).toBe(2);
    // The gesture listeners are gone once it plays.
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "b" }));
    expect(audio.plays).toBe(2);
    sound.stop();
  });

  it("a blocked sound that was stopped does not start at the next press", async () => {
    FakeAudio.outcomes = ["blocked"];
    const sound = playSound("calling", { loop: true });
    await sound.started;
    sound.stop();
    window.dispatchEvent(new PointerEvent("pointerdown"));
    expect(only().plays).toBe(1);
  });

  it.each([
    ["a blocked sound that does not loop", { loop: false }, "blocked"],
    ["any other playback failure", { loop: true }, "fail"],
  ] as const)("%s stops at once", async (_, options, outcome) => {
    FakeAudio.outcomes = [outcome];
    const sound = playSound("message", options);
    expect(await sound.started).toBe(false);
    expect(playingSoundCount()).toBe(0);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }));
    expect(only().plays).toBe(1);
  });

  it("routes to the output device first, and a routing failure means no sound", async () => {
    const routed = playSound("speaker", { sinkId: "dev-1" });
    expect(await routed.started).toBe(true);
    expect(FakeAudio.made[0]!.sinkId).toBe("dev-1");
    routed.stop();

    FakeAudio.sinkFailure = true;
    const failed = playSound("speaker", { sinkId: "dev-2" });
    expect(await failed.started).toBe(false);
    expect(FakeAudio.made[1]!.plays).toBe(0);
    expect(playingSoundCount()).toBe(0);
  });

  it("runs onEnded once when the sound ends", async () => {
    const onEnded = vi.fn();
    const sound = playSound("timer", { onEnded });
    await sound.started;
    only().dispatchEvent(new Event("ended"));
    only().dispatchEvent(new Event("ended"));
    expect(onEnded).toHaveBeenCalledTimes(1);
    expect(playingSoundCount()).toBe(0);
  });

  it("follows volume changes of this tab and of other tabs", async () => {
    setSoundOwner("p1");
    const sound = playSound("incoming", { loop: true });
    await sound.started;
    const audio = only();
    expect(audio.volume).toBe(0.9);

    localStorage.setItem(soundPrefsKey("p1"), JSON.stringify({ incoming: { tone: "warmRing", volume: 0.2 } }));
    window.dispatchEvent(new Event(SOUNDS_CHANGE_EVENT));
    expect(audio.volume).toBe(0.2);

    localStorage.setItem(soundPrefsKey("p1"), JSON.stringify({ incoming: { tone: "warmRing", volume: 0.6 } }));
    window.dispatchEvent(new StorageEvent("storage", { key: soundPrefsKey("p1") }));
    expect(audio.volume).toBe(0.6);
    sound.stop();
  });

  it("stops every sound and announces it when the owner changes", async () => {
    setSoundOwner("p1");
    const announced = vi.fn();
    window.addEventListener(SOUNDS_CHANGE_EVENT, announced);
    const a = playSound("incoming", { loop: true });
    const b = playSound("calling", { loop: true });
    await Promise.all([a.started, b.started]);
    setSoundOwner("p2");
    window.removeEventListener(SOUNDS_CHANGE_EVENT, announced);
    expect(playingSoundCount()).toBe(0);
    expect(FakeAudio.made.every((audio) => audio.paused)).toBe(true);
    expect(announced).toHaveBeenCalledTimes(1);
  });
});
