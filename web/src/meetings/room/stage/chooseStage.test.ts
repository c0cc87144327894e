import { describe, expect, it } from "vitest";
import type { CallPerson } from "../../call/callMedia.js";
import { chooseStage, type StageInput } from "./chooseStage.js";

const track = {} as MediaStreamTrack;
const person = (identity: string, extra: Partial<CallPerson> = {}): CallPerson => ({
  identity, name: identity, avatar: null, isLocal: false, speaks: true, micOn: true, camera: null, screen: null, speaking: false, quality: "good", ...extra,
});
const me = (extra: Partial<CallPerson> = {}) => person("me", { isLocal: true, ...extra });
const input = (people: CallPerson[], extra: Partial<StageInput> = {}): StageInput => ({
  live: true, dialing: false, voice: false, people, layout: "grid", pinned: null, lastSpeaker: null, ...extra,
});
const kind = (s: ReturnType<typeof chooseStage>) => (s.kind === "main" ? `main:${s.main.key}` : s.kind);

describe("the call room's stage", () => {
  it.each<[string, StageInput, string]>([
    ["connecting", input([me({ camera: track }), person("a", { camera: track })], { live: false }), "people"],
    ["while dialling", input([me({ camera: track })], { dialing: true }), "people"],
    ["a voice call between two people", input([me(), person("a")], { voice: true }), "people"],
    ["two people, nobody's video on the other side", input([me({ camera: track }), person("a")]), "people"],
    ["three people, my camera off and nobody shows video", input([me(), person("a"), person("b")]), "people"],
    ["three people with my camera on", input([me({ camera: track }), person("a"), person("b")]), "grid"],
    ["a remote camera", input([me(), person("a", { camera: track })]), "grid"],
    ["a screen share takes the middle", input([me(), person("a", { camera: track }), person("b", { screen: track })]), "main:b:screen"],
    ["a pinned person wins over a screen share", input([me(), person("a", { camera: track }), person("b", { screen: track })], { pinned: "a" }), "main:a:camera"],
    ["the speaker layout shows the last remote speaker", input([me({ camera: track }), person("a", { camera: track }), person("b", { camera: track })], { layout: "speaker", lastSpeaker: "b" }), "main:b:camera"],
    ["the speaker layout without a speaker shows the first remote person", input([me({ camera: track }), person("a", { camera: track }), person("b")], { layout: "speaker" }), "main:a:camera"],
  ])("%s", (_, s, expected) => {
    expect(kind(chooseStage(s))).toBe(expected);
  });

  it("puts everyone else in the strip beside the main tile, the sharer's camera too", () => {
    const s = chooseStage(input([me(), person("a", { camera: track }), person("b", { screen: track })]));
    expect(s.kind === "main" && s.strip.map((t) => t.key)).toEqual(["me:camera", "a:camera", "b:camera"]);
  });
});
