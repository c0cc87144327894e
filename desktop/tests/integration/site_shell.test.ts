// The public pages inside the shell: the same routes as in a browser, from the
// embedded files under the shell's content policy, with no measurement at all,
// the bot check of the contact form refused by that policy, and the downloads
// page on its own copy of the release.
import { beforeAll, describe, expect, it } from "vitest";
import { useDesktop } from "./fixture";
import { resizeMain, SCREEN_SIZES, saveMainScreen } from "./screens";
import { controlBy, startSignInStack, type SignInStack } from "./shell_sign_in";

const desktop = useDesktop({ windowManager: true });
let stack: SignInStack;
const control = controlBy(() => stack.standIn);

const PAGES = [
  { path: "/pricing", name: "pricing", h1: "One price for the whole team." },
  { path: "/downloads", name: "downloads", h1: "Vorpin, wherever you work." },
  { path: "/developers", name: "developers", h1: "Connect your AI to Vorpin" },
  { path: "/contact", name: "contact", h1: "Let’s start a conversation." },
  { path: "/cookies", name: "cookies", h1: "A little memory. A clear choice." },
  { path: "/terms", name: "terms", h1: "Terms of use" },
  { path: "/privacy", name: "privacy", h1: "Privacy policy" },
];


async function open(path: string, h1: string): Promise<void> {
  await stack.app.evalIn("main", `history.pushState(null, "", ${JSON.stringify(path)}); dispatchEvent(new PopStateEvent("popstate")); return true;`);
  await stack.app.waitIn("main", `const h = document.querySelector("main h1"); return (h && h.textContent === ${JSON.stringify(h1)}) || undefined`, `the page ${path}`, 60_000);
}

const tagsOnPage = () =>
  stack.app.evalIn<number>("main", `return document.querySelectorAll("#vorpin-google-ads, #vorpin-marketing-analytics").length + ("dataLayer" in window ? 100 : 0);`);

beforeAll(async () => {
  stack = await startSignInStack(desktop);
}, 300_000);

describe("the public pages in the shell", () => {
  it("open from the embedded files, and the visitor's home is the sign-in page", async () => {
    await stack.app.evalIn("main", `history.pushState(null, "", "/"); dispatchEvent(new PopStateEvent("popstate")); return true;`);
    await stack.app.waitIn("main", `return location.pathname === "/signin" || undefined`, "the sign-in page");
    for (const { path, name, h1 } of PAGES) {
      await open(path, h1);
      expect(await stack.app.evalIn<number>("main", `return document.querySelectorAll("h1").length`)).toBe(1);
      for (const size of SCREEN_SIZES) {
        await resizeMain(stack.display, stack.app, size);
        await saveMainScreen(stack.display, stack.app, "site-" + name);
      }
      await resizeMain(stack.display, stack.app, SCREEN_SIZES[0]);
    }
  });

  it("keeps analytics and advertising off for \"Allow optional storage\", and never adds a tag", async () => {
    await open("/pricing", "One price for the whole team.");
    const banner = await stack.app.evalIn<string>("main", `return document.querySelector('[aria-label="Cookie choices"]')?.textContent ?? ""`);
    expect(banner).toContain("Google measurement runs only on our public marketing website, with separate consent.");
    await stack.app.evalIn("main", `[...document.querySelectorAll("button")].find((b) => b.textContent === "Allow optional storage").click(); return true;`);
    const stored = await stack.app.waitIn<{ attribution: boolean; analytics: boolean; advertising: boolean }>(
      "main", `const c = localStorage.getItem("vorpin.cookie-choice"); return c ? JSON.parse(c) : undefined`, "the stored choice");
    expect(stored).toMatchObject({ version: 1, attribution: true, analytics: false, advertising: false });
    for (const { path, name, h1 } of PAGES) {
      await open(path, h1);
      expect(await tagsOnPage()).toBe(0);
      await saveMainScreen(stack.display, stack.app, "site-" + name + "-chosen");
    }
    const asked = await control<{ requests: unknown[] }>("/requests?path=" + encodeURIComponent("/outside/*"));
    expect(asked.requests).toEqual([]);
  });

  it("refuses the contact form's bot check, so the form cannot be sent, and offers the e-mail address", async () => {
    await open("/contact", "Let’s start a conversation.");
    const failed = await stack.app.waitIn<string>(
      "main", `return document.querySelector(".bot-check-failed")?.textContent || undefined`, "the bot check's failure", 40_000);
    expect(failed).toBe("The security check couldn’t load. Try again, or email us directly.");
    expect(await stack.app.evalIn<boolean>("main", `return [...document.querySelectorAll("button")].find((b) => b.textContent === "Send your message").disabled`)).toBe(true);
    await stack.app.evalIn("main", `document.querySelector(".bot-check-failed").scrollIntoView({ block: "center" }); return true;`);
    await saveMainScreen(stack.display, stack.app, "site-contact-check-refused");
  });

  it("offers the release it carries, and the published prices", async () => {
    await open("/downloads", "Vorpin, wherever you work.");
    const versions = await stack.app.evalIn<string[]>("main", `return [...document.querySelectorAll("section .download-meta:first-of-type")].map((p) => p.textContent)`);
    expect(versions.filter((v) => v.startsWith("Version ")).every((v) => v.startsWith("Version 1.0.35"))).toBe(true);
    await open("/pricing", "One price for the whole team.");
    const prices = await stack.app.waitIn<string[]>(
      "main", `const p = [...document.querySelectorAll(".pricing-card-price strong")].map((s) => s.textContent); return p.length === 4 ? p : undefined`, "the prices");
    // The page's own locale decides the spacing (the test session has none set).
    expect(prices.map((p) => p.replace(/\s/g, ""))).toEqual(["$0", "$10", "$35", "Custom"]);
    const read = await control<{ requests: { status: number }[] }>("/requests?path=/plans");
    expect(read.requests.some((r) => r.status === 200)).toBe(true);
  });
});
