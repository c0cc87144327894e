import { describe, expect, it } from "vitest";
import { installPlayedByShell, playedByShell } from "./playedByShell.js";
import { FakeTrack } from "./testEngine.js";

// A media element as the web view has one: play() of a stream made by WebAudio never settles.
class Element extends EventTarget {
  srcObject: { getTracks(): unknown[] } | null = null;
  nativePlays = 0;
  play(): Promise<void> {
    this.nativePlays++;
    return new Promise(() => undefined);
  }
  pause(): void {}
  get paused(): boolean {
    return true;
  }
}

describe("elements that hold only the shell's sound", () => {
  it("play and pause at once, with their events, and leave every other element to the web view", async () => {
    installPlayedByShell(Element.prototype as unknown as HTMLMediaElement);
    const sound = new FakeTrack("audio") as unknown as MediaStreamTrack;
    playedByShell(sound);
    const el = new Element();
    const events: string[] = [];
    for (const name of ["play", "playing", "pause"]) el.addEventListener(name, () => events.push(name));
    el.srcObject = { getTracks: () => [sound] };
    expect(el.paused).toBe(true);
    await expect(el.play()).resolves.toBeUndefined();
    await el.play();
    expect(el.paused).toBe(false);
    el.pause();
    expect(el.paused).toBe(true);
    expect(events).toEqual(["play", "playing", "pause"]);
    expect(el.nativePlays).toBe(0);

    const other = new Element();
    other.srcObject = { getTracks: () => [sound, new FakeTrack("video")] };
    void other.play();
    expect(other.nativePlays).toBe(1);
    expect(other.paused).toBe(true);
  });
});
