import { describe, expect, it } from "vitest";
import { message as testMessage } from "../testMessages.js";
import { UNSAVED_SEQ } from "../types.js";
import { findLinkPlayers, PLAYER_SANDBOX, playerFor, previewPath } from "./linkPlayers.js";
import {
  authorTone, bigEmojiCount, bigEmojiSize, hasOptions, mayAct, mayDelete, mayEdit, menuMode, receiptState, startsGroup, taskFromMessage,
} from "./rules.js";

const created = "2025-03-01T10:00:00.000Z";
const at = (ms: number) => Date.parse(created) + ms;
const mine = testMessage({ id: "m1", author_id: "me", created_at: created, seq: 5 });
const ctx = (extra = {}) => ({ meId: "me", mayWork: true, now: at(0), ...extra });

describe("rights", () => {
  it("offers edit up to the last millisecond before ten minutes, never for polls, unsent or deleted messages", () => {
    expect(mayEdit(mine, ctx({ now: at(599_000) }))).toBe(true);
    expect(mayEdit(mine, ctx({ now: at(599_999) }))).toBe(true);
    expect(mayEdit(mine, ctx({ now: at(600_000) }))).toBe(false);
    for (const other of [{ poll_id: "p" }, { status: "failed" as const }, { status: "sending" as const }, { deleted_at: created }, { author_id: "you" }]) {
      expect(mayEdit({ ...mine, ...other }, ctx())).toBe(false);
    }
  });

  it("lets nobody act on unsent, deleted, live or edited messages, nor viewers; forwarding stays for them", () => {
    const failed = { ...mine, status: "failed" as const, seq: UNSAVED_SEQ };
    expect([mayAct(failed, ctx()), mayDelete(failed, ctx())]).toEqual([false, false]);
    expect(mayAct(mine, ctx({ mayWork: false }))).toBe(false);
    expect(mayAct(mine, ctx({ editing: true }))).toBe(false);
    expect(hasOptions(mine, ctx({ mayWork: false, forwardable: true }))).toBe(true);
    expect(hasOptions(mine, ctx({ mayWork: false }))).toBe(false);
    expect(hasOptions(mine, ctx({ live: true, forwardable: true }))).toBe(false);
  });

  it("turns menu requests into the mode the message allows", () => {
    const theirs = { ...mine, author_id: "you" };
    expect(menuMode("both", theirs, ctx())).toBe("both");
    expect(menuMode("react", theirs, ctx())).toBe("react");
    expect(menuMode("both", mine, ctx())).toBe("actions");
    expect(menuMode("react", mine, ctx())).toBe("actions");
    expect(menuMode("both", theirs, ctx({ mayWork: false }))).toBe("forward");
  });
});

describe("receipts", () => {
  it.each([
    [3, 3, 3, "Read by everyone"],
    [3, 3, 1, "Read by some"],
    [3, 3, 0, "Delivered to everyone"],
    [3, 2, 0, "Sent"],
    [0, 0, 0, "Sent"],
  ])("%i recipients, %i delivered, %i read: %s", (recipient_count, delivered_count, read_count, text) => {
    expect(receiptState({ recipient_count, delivered_count, read_count })).toBe(text);
  });
});

describe("big emoji", () => {
  it.each([
    ["👍", 1, 88],
    ["😀🎉🚀", 3, 64],
    ["😀 🎉  🚀", 3, 64],
    ["👍🏽 ❤️", 2, 64],
    ["👍👍👍👍", 0, null],
    ["🇫🇷", 1, 88],
    ["1️⃣", 1, 88],
    ["#⃣", 1, 88],
    ["🏴󠁧󠁢󠁳󠁣󠁴󠁿", 1, 88],
    ["👩‍👩‍👧‍👦", 1, 88],
    ["🏽", 1, 88],
    ["ok 👍", 0, null],
    ["1", 0, null],
    ["", 0, null],
  ])("%s counts %i and shows at %s px", (text, count, size) => {
    expect(bigEmojiCount(text)).toBe(count);
    expect(bigEmojiSize(count)).toBe(size);
  });
});

describe("link players", () => {
  it("makes one player of two links to the same video, and at most two of three", () => {
    const same = "https://youtu.be/dQw4w9WgXcQ and https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=30";
    expect(findLinkPlayers(same)).toHaveLength(1);
    const three = "https://youtu.be/dQw4w9WgXcQ https://vimeo.com/123456789 https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC";
    expect(findLinkPlayers(three).map((p) => p.provider)).toEqual(["youtube", "vimeo"]);
  });

  it.each([
    ["https://m.youtube.com/watch?v=abcdefghijk&t=90s.", "https://www.youtube-nocookie.com/embed/abcdefghijk?autoplay=1&rel=0&start=90", "16 / 9"],
    ["https://www.youtube.com/shorts/abcdefghijk", "https://www.youtube-nocookie.com/embed/abcdefghijk?autoplay=1&rel=0", "9 / 16"],
    ["https://music.youtube.com/watch?v=abcdefghijk&t=12", "https://www.youtube-nocookie.com/embed/abcdefghijk?autoplay=1&rel=0&start=12", "16 / 9"],
    ["https://vimeo.com/76979871!", "https://player.vimeo.com/video/76979871?autoplay=1", "16 / 9"],
    ["https://open.spotify.com/intl-de/album/1DFixLWuPkv3KT3TnV35m3", "https://open.spotify.com/embed/album/1DFixLWuPkv3KT3TnV35m3?autoplay=1", null],
    ["https://www.loom.com/share/0123456789abcdef0123456789abcdef", "https://www.loom.com/embed/0123456789abcdef0123456789abcdef?autoplay=1", "16 / 9"],
  ])("%s plays in %s", (link, src, ratio) => {
    const player = playerFor(link)!;
    expect(player.src).toBe(src);
    expect(player.ratio).toBe(ratio);
  });

  it.each([
    "https://www.youtube.com/watch?v=abc",
    "https://www.youtube.com/watch?v=abcdefghijk%22onload=x",
    "https://youtu.be/abcdef\"><script>",
    "https://evil.example/watch?v=abcdefghijk",
    "https://www.youtube.com.evil.example/watch?v=abcdefghijk",
    "https://vimeo.com/1234",
    "https://open.spotify.com/user/abcdefghijkl",
    "https://www.loom.com/share/0123456789ABCDEF0123456789ABCDEF",
    "javascript://www.youtube.com/watch?v=abcdefghijk",
  ])("gives no player for %s", (link) => {
    expect(playerFor(link)).toBeNull();
  });

  it("sizes Spotify tracks and episodes at 152 px, the rest at 352 px", () => {
    expect(playerFor("https://open.spotify.com/episode/4rOoJ6Egrf8K2IrywzwOMk")!.height).toBe(152);
    expect(playerFor("https://open.spotify.com/playlist/37i9dQZF1DXcBWIGoYBM5M")!.height).toBe(352);
  });

  it("encodes the link in the preview address and never lets frames escape without pop-ups", () => {
    expect(previewPath("https://youtu.be/abcdefghijk?t=1&x=a b#c")).toBe(
      "/embeds/preview?url=https%3A%2F%2Fyoutu.be%2Fabcdefghijk%3Ft%3D1%26x%3Da%20b%23c",
    );
    const flags = PLAYER_SANDBOX.split(" ");
    expect(flags.includes("allow-popups-to-escape-sandbox")).toBe(flags.includes("allow-popups"));
  });
});

describe("smaller rules", () => {
  it("picks a tone from the author id", () => {
    expect([authorTone(""), authorTone("a"), authorTone("ab")]).toEqual([0, 97 % 4, (97 * 31 + 98) % 4]);
    expect(authorTone("a-long-author-id-of-a-person")).toBe(authorTone("a-long-author-id-of-a-person"));
  });

  it("makes a task of the first text line, without Markdown marks", () => {
    expect(taskFromMessage("\n  \n## **Ship** the `build` > now\nmore", "Mina Sol")).toEqual({
      title: "Ship the build  now",
      notes: "\n  \n## **Ship** the `build` > now\nmore\n\nFrom a message by Mina Sol in the chat.",
    });
    expect(taskFromMessage("x".repeat(300), "A")!.title).toHaveLength(200);
    expect(taskFromMessage("   ", "A")).toBeNull();
  });

  it("starts a group on a new author, a new day, a gap over five minutes, or after a poll", () => {
    const a = testMessage({ id: "a", author_id: "a", created_at: "2025-03-01T10:00:00.000Z" });
    const next = (extra: object) => ({ ...a, id: "n", ...extra });
    expect(startsGroup(next({ created_at: "2025-03-01T10:05:00.000Z" }), a)).toBe(false);
    expect(startsGroup(next({ created_at: "2025-03-01T10:05:00.001Z" }), a)).toBe(true);
    expect(startsGroup(next({ author_id: "b" }), a)).toBe(true);
    expect(startsGroup(next({}), { ...a, poll_id: "p" })).toBe(true);
    expect(startsGroup(next({}), null)).toBe(true);
  });
});
