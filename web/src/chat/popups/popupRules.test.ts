import { describe, expect, it } from "vitest";
import { ALL_ON, mentionsMe, popupFor, withPopup, type Popup, type PopupContext } from "./popupRules.js";

const frame = (extra: Record<string, unknown> = {}, message: Record<string, unknown> = {}) => ({
  type: "message.created", project_short_id: "other01", conversation_id: "c1", kind: "group", chat: "Design crew",
  message: { id: "m1", author_id: "p-olivia", author_name: "Olivia Hart", body: "  Hello there  ", attachments: [], ...message }, ...extra,
});
const ctx = (extra: Partial<PopupContext> = {}): PopupContext => ({
  me: { id: "p-me", firstName: "Mina" }, prefs: ALL_ON, popupsOn: true, inFront: true, pathname: "/p/5eed0a01-harbor/chat", ...extra,
});

describe("popupFor", () => {
  it("makes the pop-up of another workspace's message", () => {
    expect(popupFor(frame(), ctx())).toEqual({
      id: "m1", to: "/p/other01/chat/c1", who: "Olivia Hart", whoId: "p-olivia", avatar: null, where: "Design crew", text: "Hello there",
    });
  });

  it.each([
    ["my own message", frame({}, { author_id: "p-me" }), ctx()],
    ["a notice", frame({}, { notice: { kind: "added" } }), ctx()],
    ["a deleted message", frame({}, { deleted_at: "x" }), ctx()],
    ["a frame without a workspace", frame({ project_short_id: undefined }), ctx()],
    ["chat pop-ups off", frame(), ctx({ prefs: { ...ALL_ON, chat: false } })],
    ["in-app pop-ups off for the account", frame(), ctx({ popupsOn: false })],
    ["the window in the background", frame(), ctx({ inFront: false })],
    ["the workspace in view, by short id", frame({ project_short_id: "5eed0a01" }), ctx()],
    ["the workspace in view, bare short id", frame({ project_short_id: "5eed0a01" }), ctx({ pathname: "/p/5eed0a01/tasks" })],
    ["nothing to show", frame({}, { body: "   " }), ctx()],
    ["team chat without a mention while team pop-ups are off", frame({ kind: "project" }), ctx({ prefs: { ...ALL_ON, team_chat: false } })],
  ])("none for %s", (_name, f, c) => {
    expect(popupFor(f, c)).toBeNull();
  });

  it("shows a team message that mentions me while team pop-ups are off, and names places", () => {
    const off = ctx({ prefs: { ...ALL_ON, team_chat: false } });
    expect(popupFor(frame({ kind: "project", chat: null }, { body: "ping @mina please" }), off)?.where).toBe("the team chat");
    expect(popupFor(frame({ kind: "direct", chat: null }), ctx())?.where).toBe("a direct message");
    expect(popupFor(frame({ kind: "group", chat: null }), ctx())?.where).toBe("a group");
    expect(popupFor(frame({}, { body: "", attachments: [{ id: "f" }] }), ctx())?.text).toBe("Sent a file");
  });
});

describe("mentionsMe", () => {
  it.each([
    ["@Mina hi", "Mina", true],
    ["hi @MINA.", "Mina", true],
    ["hi @Minara", "Mina", false],
    ["mail x@mina", "Mina", false],
    ["@J there", "J", false],
    ["@anne-marie yes", "Anne-Marie", true],
  ])("%s for %s: %s", (text, name, expected) => expect(mentionsMe(text, name)).toBe(expected));
});

describe("withPopup", () => {
  it("keeps three, newest first, and replaces one of the same message", () => {
    const p = (id: string): Popup => ({ id, to: "", who: "", whoId: "", avatar: null, where: "", text: id });
    let list = [p("1"), p("2"), p("3")].reduce<Popup[]>((l, x) => withPopup(l, x), []);
    list = withPopup(list, p("4"));
    expect(list.map((x) => x.id)).toEqual(["4", "3", "2"]);
    expect(withPopup(list, { ...p("3"), text: "edited" }).map((x) => x.id + x.text)).toEqual(["3edited", "44", "22"]);
  });
});
