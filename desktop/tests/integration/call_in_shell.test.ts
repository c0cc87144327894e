// A meeting opened inside the shell: this WebKitGTK has no WebRTC, so the page
// says at once that calls need a browser, offers to open one, and never tries
// the media room (no join grant is asked for, nothing waits on a connection).
import { beforeAll, describe, expect, it } from "vitest";
import { until } from "../../../test-support/until";
import { useDesktop } from "./fixture";
import { resizeMain, SCREEN_SIZES, saveMainScreen } from "./screens";
import { asPerson, signInShell, startSignInStack, WEB, type SignInStack } from "./shell_sign_in";

const desktop = useDesktop({ windowManager: true });
let stack: SignInStack;

const SENTENCE = "Calls can't run inside the Vorpin app on this system. Open this meeting in your web browser to join the call.";

async function control<T>(path: string, body?: unknown): Promise<T> {
  const answer = await fetch(`${stack.standIn.controlOrigin}${path}`, body === undefined ? {} : { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
  if (!answer.ok) throw new Error(`${path}: ${answer.status} ${await answer.text()}`);
  return (await answer.json()) as T;
}

beforeAll(async () => {
  stack = await startSignInStack(desktop);
  await signInShell(stack);
  // The new person joins the studio by its open invite, then is asked to a meeting there.
  const joined = await asPerson(stack.app, stack.standIn.apiOrigin, "POST", "/invites/demo-invite-studio-open/accept");
  expect(joined.status).toBeLessThan(300);
}, 300_000);

describe("a meeting in the shell", () => {
  it("says that calls need a browser here, offers one, and never reaches for the room", async () => {
    const me = await asPerson<{ id: string }>(stack.app, stack.standIn.apiOrigin, "GET", "/me");
    const { meeting } = await control<{ meeting: { id: string } }>("/meetings", { workspace: "studio", creator: "olivia", invite: [me.body.id], title: "Desk check", live: true });
    expect(await stack.app.evalIn("main", `return typeof RTCPeerConnection`)).toBe("undefined");
    const started = Date.now();
    await stack.app.evalIn("main", `history.pushState(null, "", "/p/5eed0a01/meetings/${meeting.id}"); dispatchEvent(new PopStateEvent("popstate")); return true;`);
    const text = await stack.app.waitIn<string>("main", `return document.querySelector(".meeting-browser-only")?.innerText`, "the sentence about calls", 30_000);
    expect(text).toContain(SENTENCE);
    expect(text).toContain("Open in browser");
    expect(Date.now() - started).toBeLessThan(30_000);
    expect(await stack.app.evalIn("main", `return document.body.innerText.includes("Could not reach the meeting")`)).toBe(false);
    // The page stays usable: it answers at once and nothing asked the service for a join.
    expect(await stack.app.evalIn("main", `return 1 + 1`)).toBe(2);
    const { requests } = await control<{ requests: { method: string; path: string }[] }>("/requests");
    expect(requests.filter((r) => r.path.includes(`/meetings/${meeting.id}/connect`))).toEqual([]);
    for (const size of SCREEN_SIZES) {
      await resizeMain(stack.display, stack.app, size);
      await saveMainScreen(stack.display, stack.app, "meeting-calls-need-a-browser");
    }
    await resizeMain(stack.display, stack.app, SCREEN_SIZES[0]);

    // "Open in browser" hands the same meeting to the system browser.
    const before = stack.recorder.opened().length;
    await stack.app.evalIn("main", `[...document.querySelectorAll("button")].find((b) => b.textContent === "Open in browser").click(); return true;`);
    const opened = await until("the browser to be asked", async () => stack.recorder.opened().slice(before)[0]);
    // The workspace address may have taken its readable form meanwhile.
    expect(opened).toMatch(new RegExp(`^web ${WEB.origin.replace(/\./g, "\\.")}/p/5eed0a01(-[a-z0-9-]+)?/meetings/${meeting.id}$`));
  });
});
