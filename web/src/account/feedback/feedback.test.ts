import { describe, expect, it } from "vitest";
import { copyDocument, sameOrigin } from "./capture/copyDocument.js";
import { captureScale } from "./capture/captureWebScreen.js";
import { nativeFeedbackScreenshot } from "./capture/screenshot.js";
import { failedRequestId, platformInfo, shellBuild } from "./diagnostics.js";
import { type Draft, feedbackScreenKey, resolveSpace, resolveWorkspace, reusableDraft, unresolvedScreen } from "./drafts.js";
import { deliveryUnconfirmed, offersIdea, onlyError } from "./FeedbackPanel.js";
import { chooseImages, TOO_MANY, WRONG_IMAGES } from "./images.js";
import { ApiError } from "../../app/api/index.js";

const ORIGIN = "http://app.test";
const copyOf = (html: string) => {
  document.documentElement.innerHTML = html;
  return copyDocument(document.documentElement, ORIGIN + "/p/x", ORIGIN);
};

describe("the page copy", () => {
  it("leaves out what could run or reach outside, and counts what came from elsewhere", () => {
    const { root, omitted } = copyOf(`<head><link rel="stylesheet" href="/a.css"><link rel="stylesheet" href="https://fonts.example/x.css">
      <meta http-equiv="refresh" content="0;url=/"><style>@font-face{src:url(https://fonts.example/f.woff2)}</style></head>
      <body><script>alert(1)</script><iframe src="https://other.example/"></iframe><div onclick="x()">clickable</div>
      <a href="javascript:alert(1)">link</a><img src="https://other.example/p.png"><img srcset="/a.png 1x, https://cdn.example/b.png 2x">
      <svg><use href="https://other.example/s.svg#i"></use><use href="#local"></use></svg><noscript>n</noscript><video src="/v.mp4"></video>
      <details><summary>More</summary><p>hidden body</p></details><p>kept</p></body>`);
    const html = root.outerHTML;
    for (const gone of ["<script", "<iframe", "onclick", "javascript:", "other.example", "cdn.example", "<noscript", "<video", "http-equiv", "hidden body"]) {
      expect(html).not.toContain(gone);
    }
    expect(html).toContain('href="/a.css"');
    expect(html).toContain('href="#local"');
    expect(html).toContain("<summary>More</summary>");
    expect(html).toContain("kept");
    // The outside style sheet, the font, the iframe, the picture, its srcset and the SVG reference.
    expect(omitted).toBe(6);
  });

  it("keeps form values but blanks private elements to their boxes, with no text or value inside", () => {
    document.documentElement.innerHTML = `<body><input id="plain" value=""><input type="password" id="pw" value="hunter2">
      <div data-feedback-redact=""><code title="vor_secret">vor_secretsecret</code><input value="vor_secret2"></div>
      <input autocomplete="one-time-code" value="123456"><textarea id="t"></textarea></body>`;
    (document.getElementById("plain") as HTMLInputElement).value = "typed";
    (document.getElementById("t") as HTMLTextAreaElement).value = "notes";
    const html = copyDocument(document.documentElement, ORIGIN + "/", ORIGIN).root.outerHTML;
    expect(html).toContain('value="typed"');
    expect(html).toContain(">notes</textarea>");
    for (const secret of ["hunter2", "vor_secret", "123456"]) expect(html).not.toContain(secret);
    expect(html).toMatch(/opacity: 0 !important/);
  });

  it.each([
    ["", true],
    ["#x", true],
    ["data:image/png;base64,AAAA", true],
    ["/img.png", true],
    ["http://app.test:80/x", true],
    ["https://app.test/x", false],
    ["http://app.test:8080/x", false],
    ["blob:http://app.test/123", true],
    ["blob:http://other.test/123", false],
    ["//other.test/x", false],
  ])("%s is of this origin: %s", (address, same) => expect(sameOrigin(address, ORIGIN + "/p/", ORIGIN)).toBe(same));

  it("keeps the picture under 2,600,000 pixels, 2,048 per side and twice the page's pixels", () => {
    expect(captureScale(1280, 840, 1)).toBe(1);
    expect(captureScale(1280, 840, 3)).toBeCloseTo(Math.sqrt(2_600_000 / (1280 * 840)));
    expect(captureScale(4000, 500, 1)).toBeCloseTo(2048 / 4000);
  });
});

describe("the shell's picture", () => {
  it("takes raw bytes of 8 to 3 MiB as a JPEG, and nothing else", async () => {
    expect(await nativeFeedbackScreenshot(async () => new Uint8Array([0xff, 0xd8, 0xff, 0, 0, 0, 0, 0]).buffer)).toMatch(/^data:image\/jpeg;base64,/);
    expect(await nativeFeedbackScreenshot(async () => new Uint8Array(4).buffer)).toBeNull();
    expect(await nativeFeedbackScreenshot(async () => Promise.reject("unsupported"))).toBeNull();
  });
});

describe("drafts", () => {
  const listed = [{ id: "aaaaaaaa-0000-4000-8000-000000000000", short_id: "ab12cd34" }];
  it.each([
    [undefined, "/p/ab12cd34-team/tasks", "ab12cd34"],
    ["ab12cd34", "/", "ab12cd34"],
    ["aaaaaaaa-0000-4000-8000-000000000000", "/", "ab12cd34"],
    [undefined, "/p/ffffffff-other/chat", null],
    [undefined, "/account", null],
  ])("the workspace of %s on %s is %s", (asked, path, short) => expect(resolveWorkspace(asked, path, listed)).toBe(short));

  it("finds the Space, and ties a single conversation or task without one to nothing", () => {
    expect(resolveSpace(undefined, "?scope=main", () => null)).toBeNull();
    expect(resolveSpace(undefined, "?scope=s1", () => null)).toBe("s1");
    expect(resolveSpace(undefined, "?scope=s1", () => "s2")).toBe("s2");
    expect(resolveSpace("s3", "?scope=s1", () => "s2")).toBe("s3");
    expect(unresolvedScreen("/p/ab12cd34-team/chat/c1", "")).toBe(true);
    expect(unresolvedScreen("/p/ab12cd34-team/chat/list", "")).toBe(false);
    expect(unresolvedScreen("/p/ab12cd34-team/tasks", "?task=new")).toBe(false);
    expect(unresolvedScreen("/p/ab12cd34-team/tasks", "?task=t1")).toBe(true);
  });

  it("compares screens without the slug and with the keys that change them", () => {
    expect(feedbackScreenKey("/p/ab12cd34-team-name/tasks", "?scope=s&view=list&task=t")).toBe(feedbackScreenKey("/p/ab12cd34/tasks", "?task=t&scope=s"));
    expect(feedbackScreenKey("/p/ab12cd34/tasks", "?task=t")).not.toBe(feedbackScreenKey("/p/ab12cd34/tasks", "?task=u"));
  });

  it("returns to the last draft of a scope, to an incident's own, and never for a chat draft", () => {
    const draft = (key: string, scopeKey: string, incidentKey: string | null = null) => ({ key, scopeKey, incidentKey }) as Draft;
    const drafts = [draft("a", "w/s"), draft("b", "w/s"), draft("c", "w/", "sync/i1/messages/not_requested")];
    expect(reusableDraft(drafts, { account: "u" }, "w/s")?.key).toBe("b");
    expect(reusableDraft(drafts, { account: "u", chatDraft: { description: "d", kind: "idea" } }, "w/s")).toBeNull();
    const incident = { id: "i1", captured_at: "", domains: ["messages" as const], retry: "not_requested" as const };
    expect(reusableDraft(drafts, { account: "u", syncIncident: incident }, "w/")?.key).toBe("c");
    expect(reusableDraft(drafts, { account: "u" }, "w/")).toBeNull();
  });
});

describe("the panel's rules", () => {
  const png = (bytes: number) => new File([new Uint8Array(bytes)], "x.png", { type: "image/png" });
  it.each([
    ["a 4 MB PNG", [png(4_000_000)], 0, 0, WRONG_IMAGES],
    ["a GIF", [new File([new Uint8Array(10)], "x.gif", { type: "image/gif" })], 0, 0, WRONG_IMAGES],
    ["an empty PNG", [png(0)], 0, 0, WRONG_IMAGES],
    ["a fourth image", [png(10)], 3, 0, TOO_MANY],
    ["two into one place", [png(10), png(20)], 2, 1, TOO_MANY],
    ["three fitting", [png(10), png(20), png(30)], 0, 3, null],
  ])("%s", (_what, files, already, accepted, message) => {
    const choice = chooseImages(files, already);
    expect([choice.accepted.length, choice.message]).toEqual([accepted, message]);
  });

  it("counts a report as perhaps delivered without an answer or on the service's failure", () => {
    expect(deliveryUnconfirmed(new TypeError("fetch failed"))).toBe(true);
    expect(deliveryUnconfirmed(new ApiError(0, "offline", "x"))).toBe(true);
    expect(deliveryUnconfirmed(new ApiError(503, "internal", "x"))).toBe(true);
    expect(deliveryUnconfirmed(new ApiError(400, "bad_request", "x"))).toBe(false);
  });

  it("offers the helpers for a bare error and for a wish", () => {
    expect(onlyError("Error. ")).toBe(true);
    expect(onlyError("Error in tasks")).toBe(false);
    expect(offersIdea("It’d be nice if tasks had colours", "problem", "ab12cd34")).toBe(true);
    expect(offersIdea("I WISH for dark mode", "help", "ab12cd34")).toBe(true);
    expect(offersIdea("I wish for dark mode", "idea", "ab12cd34")).toBe(false);
    expect(offersIdea("I wish for dark mode", "problem", null)).toBe(false);
    expect(offersIdea("wishful", "problem", "ab12cd34")).toBe(false);
  });

  it("reads the build and the platform", () => {
    expect(shellBuild("1.4.0", "abc")).toBe("1.4.0");
    expect(shellBuild("1.4.0-beta.2", "abc")).toBe("1.4.0-beta.2");
    expect(shellBuild("1.4", "abc")).toBe("abc");
    const linuxChrome = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/128.0.0.0 Safari/537.36";
    expect(platformInfo(linuxChrome, "Linux x86_64", 0)).toEqual({ os: "linux", browser: "chrome", browser_major: 128 });
    expect(platformInfo("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 Safari/605.1.15", "MacIntel", 5).os).toBe("ios");
    expect(failedRequestId([
      { at: "1", operation: "api_request", outcome: "failed", request_id: "r1" },
      { at: "2", operation: "bot_draft", outcome: "failed", request_id: "r2" },
      { at: "3", operation: "api_request", outcome: "succeeded", request_id: "r3" },
    ])).toBe("r1");
  });
});
