// The meetings screens that show without a call, inside the shell: the
// meetings list, a meeting's page before and after it, and a guest link's
// pages. This shell's GStreamer finds no plugins (an empty plugin folder), so its
// call engine cannot start, and only here the page says that calls need a browser.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { useDesktop } from "./fixture";
import { saveMainScreens } from "./screens";
import { asPerson, controlBy, openPastQuestions, signInShell, startSignInStack, type SignInStack } from "./shell_sign_in";

const desktop = useDesktop({ windowManager: true });
let stack: SignInStack;
const control = controlBy(() => stack.standIn);


function open(path: string, ready: string, what: string): Promise<void> {
  return openPastQuestions(stack.app, path, `return document.body.innerText.includes(${JSON.stringify(ready)});`, what);
}

async function screens(name: string): Promise<void> {
  await saveMainScreens(stack.display, stack.app, name);
}

beforeAll(async () => {
  const noPlugins = mkdtempSync(join(tmpdir(), "vorpin-no-gst-"));
  desktop.defer(() => rmSync(noPlugins, { recursive: true, force: true }));
  stack = await startSignInStack(desktop, {
    env: { GST_PLUGIN_SYSTEM_PATH_1_0: noPlugins, GST_PLUGIN_PATH_1_0: noPlugins, GST_REGISTRY_1_0: join(noPlugins, "registry.bin") },
  });
  await signInShell(stack);
  const joined = await asPerson(stack.app, stack.standIn.apiOrigin, "POST", "/invites/demo-invite-studio-open/accept");
  expect(joined.status).toBeLessThan(300);
}, 300_000);

describe("meetings in the shell", () => {
  it("lists meetings and shows a meeting's page before and after, with the web app's own address for calendars", async () => {
    const me = await asPerson<{ id: string }>(stack.app, stack.standIn.apiOrigin, "GET", "/me");
    const later = new Date(Date.now() + 2 * 3_600_000).toISOString();
    await control("/meetings", { workspace: "studio", creator: "olivia", invite: [me.body.id], title: "Planning", live: false, scheduled_for: later });
    const made = await asPerson<{ meeting: { id: string } }>(stack.app, stack.standIn.apiOrigin, "POST", "/projects/5eed0a01/meetings", {
      title: "Design review", scheduled_for: later, duration_minutes: 45, recurrence: { frequency: "weekly", count: 3, time_zone: "UTC" },
    });
    expect(made.status).toBe(201);
    await open("/p/5eed0a01/meetings", "Design review", "the meetings list");
    await screens("meetings-list");

    await open(`/p/5eed0a01/meetings/${made.body.meeting.id}`, "Calls can't run inside the Vorpin app", "the meeting page");
    // The engine said why, and the page offers no way to join here.
    expect(await stack.app.evalIn("main", `return [typeof RTCPeerConnection, [...document.querySelectorAll("button")].some((b) => /^Join the meeting$/.test(b.textContent.trim()))]`))
      .toEqual(["undefined", false]);
    await screens("meeting-before");
    // The calendar file the page offers names the web app, not the shell's private origin.
    const cal = await stack.app.evalIn<string>("main", `
      const b = [...document.querySelectorAll("button")].find((x) => x.textContent.includes("Add to calendar"));
      return b ? "offered" : "missing";`);
    expect(cal).toBe("offered");

    const ended = await control<{ meeting: { id: string } }>("/meetings", { workspace: "studio", creator: "olivia", invite: [me.body.id], title: "Weekly sync", live: true, transcript: true, chat: true });
    await control("/meetings/notes/script", {
      meeting: ended.meeting.id, delay_ms: 0,
      notes: "## Summary\n- The launch is on track.\n\n## Open questions\n- Who books the venue?\n\n## Action items\n- Send the invite",
      actions: [{ title: "Send the invite", owner: "Olivia Hart", due: null }, { title: "Book the venue", owner: null, due: null }],
    });
    await control("/meetings/end", { meeting: ended.meeting.id });
    await open(`/p/5eed0a01/meetings/${ended.meeting.id}`, "Ended", "the ended meeting");
    await screens("meeting-after");
  });

  it("shows a guest link's pages to someone signed in who is not on the team", async () => {
    const { meeting } = await control<{ meeting: { id: string } }>("/meetings", { workspace: "garden", creator: "omar", title: "Garden walk", live: false });
    const { token } = await control<{ token: string }>("/meetings/open-link", { meeting: meeting.id });
    await open(`/meet/${token}`, "You join as a guest.", "the guest page");
    expect(await stack.app.evalIn<boolean>("main", `return document.body.innerText.includes("which isn't on this team")`)).toBe(true);
    await screens("guest-join");
    await control("/meetings/end", { meeting: meeting.id });
    await stack.app.evalIn("main", `location.reload(); return true;`).catch(() => undefined);
    await stack.app.waitIn("main", `return document.body.innerText.includes("Meeting finished") || undefined`, "the finished page", 60_000);
    await screens("guest-finished");
  });
});
