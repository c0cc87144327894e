import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MIC_BLOCKED, useDictation } from "./useDictation.js";

class FakeRecognition {
  static made: FakeRecognition[] = [];
  lang = "";
  continuous = false;
  interimResults = false;
  onresult: ((e: unknown) => void) | null = null;
  onerror: ((e: { error: string }) => void) | null = null;
  onend: (() => void) | null = null;
  started = 0;
  aborted = false;
  constructor() {
    FakeRecognition.made.push(this);
  }
  start() {
    this.started++;
  }
  stop() {
    this.onend?.();
  }
  abort() {
    this.aborted = true;
  }
  say(text: string, isFinal: boolean) {
    this.onresult?.({ resultIndex: 0, results: [{ isFinal, 0: { transcript: text } }] });
  }
}

afterEach(() => {
  vi.unstubAllGlobals();
  FakeRecognition.made = [];
});

describe("dictation", () => {
  it("is absent where the engine has no speech recognition", () => {
    vi.stubGlobal("SpeechRecognition", undefined);
    vi.stubGlobal("webkitSpeechRecognition", undefined);
    const { result } = renderHook(() => useDictation(() => {}, () => {}));
    expect(result.current.supported).toBe(false);
  });

  it("starts a new recogniser when one ends by itself, keeps what was said, and stops on a blocked microphone", () => {
    vi.stubGlobal("webkitSpeechRecognition", FakeRecognition);
    const heard: string[] = [];
    const problems: string[] = [];
    const { result } = renderHook(() => useDictation((spoken, interim) => heard.push(spoken + "|" + interim), (p) => problems.push(p)));
    act(() => result.current.start());
    const first = FakeRecognition.made[0]!;
    expect([first.continuous, first.interimResults, result.current.listening]).toEqual([true, true, true]);
    act(() => first.say("hello", true));
    act(() => first.onend!());
    expect(FakeRecognition.made).toHaveLength(2);
    act(() => FakeRecognition.made[1]!.say(" again", false));
    expect(heard).toEqual(["hello|", "hello| again"]);
    expect(result.current.listening).toBe(true);
    act(() => FakeRecognition.made[1]!.onerror!({ error: "not-allowed" }));
    expect(problems).toEqual([MIC_BLOCKED]);
    expect(result.current.listening).toBe(false);
    expect(FakeRecognition.made).toHaveLength(2);
  });

  it("ignores results after a cancel, and a stop lets the last ones arrive without starting again", () => {
    vi.stubGlobal("SpeechRecognition", FakeRecognition);
    const heard: string[] = [];
    const { result } = renderHook(() => useDictation((spoken) => heard.push(spoken), () => {}));
    act(() => result.current.start());
    act(() => result.current.cancel());
    FakeRecognition.made[0]!.say("late", true);
    expect(heard).toEqual([]);
    act(() => result.current.start());
    act(() => result.current.stop());
    expect(FakeRecognition.made).toHaveLength(2);
    expect(result.current.listening).toBe(false);
  });
});
