// The entry page before and after the app starts: theme, design tokens and the
// class that hides the landing content for signed-in visitors.
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { blockAppScripts, launchChromium, until } from "./browser";
import { startServer, type StaticServer } from "./server";

let server: StaticServer;
let browser: Browser;
const contexts: BrowserContext[] = [];

beforeAll(async () => {
  server = await startServer();
  browser = await launchChromium();
});
afterEach(async () => {
  await Promise.all(contexts.splice(0).map((c) => c.close()));
});
afterAll(async () => {
  await browser?.close();
  await server?.close();
});

interface Visit {
  path?: string;
  scheme?: "light" | "dark";
  storage?: Record<string, string>;
  storageBroken?: boolean;
  // Without the app, the page shows what the entry page alone produced.
  app?: boolean;
}

interface AtBody {
  theme: string | null;
  scheme: string;
  session: boolean;
}

type Probe = Window & { __atBody?: AtBody; __errors?: string[] };

async function visit({ path = "/", scheme = "light", storage = {}, storageBroken = false, app = false }: Visit) {
  const context = await browser.newContext({ colorScheme: scheme });
  contexts.push(context);
  const page = await context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.addInitScript(
    ({ entries, broken }) => {
      const w = window as Probe;
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
      if (broken) {
        Object.defineProperty(window, "localStorage", {
          configurable: true,
          get() {
            throw new DOMException("storage is off", "SecurityError");
          },
        });
      }
      // The state when the body is parsed is what the first paint shows.
      new MutationObserver((_, observer) => {
        if (!document.body) return;
        const root = document.documentElement;
        w.__atBody = {
          theme: root.getAttribute("data-theme"),
          scheme: root.style.colorScheme,
          session: root.classList.contains("has-session"),
        };
        observer.disconnect();
      }).observe(document, { childList: true, subtree: true });
    },
    { entries: storage, broken: storageBroken },
  );
  if (!app) await blockAppScripts(page);
  await page.goto(server.origin + path);
  if (app) await page.waitForSelector("#root .app", { state: "attached" });
  return { page, errors };
}

async function rootState(page: Page) {
  return page.evaluate(() => {
    const root = document.documentElement;
    return {
      theme: root.getAttribute("data-theme"),
      scheme: getComputedStyle(root).colorScheme,
      page: getComputedStyle(document.body).backgroundColor,
      session: root.classList.contains("has-session"),
      mounted: document.querySelector("#root")!.childElementCount > 0,
      atBody: (window as Probe).__atBody,
    };
  });
}

const pageColour = { light: "rgb(250, 250, 248)", dark: "rgb(17, 16, 20)" };

describe("theme script", () => {
  it.each([
    { scheme: "dark", stored: undefined, theme: "dark" },
    { scheme: "light", stored: undefined, theme: "light" },
    { scheme: "dark", stored: "light", theme: "light" },
    { scheme: "light", stored: "dark", theme: "dark" },
    { scheme: "dark", stored: "sepia", theme: "dark" },
  ] as const)("system $scheme, stored $stored: $theme before the app runs", async ({ scheme, stored, theme }) => {
    const { page } = await visit({ scheme, storage: stored ? { "vorpin.appearance": stored } : {} });
    const state = await rootState(page);
    expect(state.mounted).toBe(false);
    expect(state.atBody).toEqual({ theme, scheme: theme, session: false });
    expect(state).toMatchObject({ theme, scheme: theme, page: pageColour[theme] });
  });

  it("starts the app on the system theme when storage throws", async () => {
    const { page, errors } = await visit({ scheme: "dark", storageBroken: true, app: true });
    const state = await rootState(page);
    expect(errors).toEqual([]);
    expect(state).toMatchObject({ theme: "dark", page: pageColour.dark, session: false, mounted: true });
  });
});

// Colours are compared after the browser resolved both sides, so the notation
// in the style sheet does not matter.
async function tokenColours(page: Page, names: string[], palette: string[]) {
  return page.evaluate(
    ({ names, palette }) => {
      let host: HTMLElement = document.body;
      for (const cls of palette) {
        const el = document.createElement("div");
        el.className = cls;
        host.appendChild(el);
        host = el;
      }
      const resolve = (value: string) => {
        const el = document.createElement("span");
        el.style.color = value;
        host.appendChild(el);
        const colour = getComputedStyle(el).color;
        el.remove();
        return colour;
      };
      return Object.fromEntries(names.map((n) => [n, resolve(`var(${n})`)]));
    },
    { names, palette },
  );
}

async function resolvedColours(page: Page, values: Record<string, string>) {
  return page.evaluate((values) => {
    const el = document.createElement("span");
    document.body.appendChild(el);
    const out = Object.fromEntries(
      Object.entries(values).map(([k, v]) => {
        el.style.color = v;
        return [k, getComputedStyle(el).color];
      }),
    );
    el.remove();
    return out;
  }, values);
}

const palette: Record<string, [light: string, dark: string]> = {
  "--color-page": ["#fafaf8", "#111014"],
  "--color-ink": ["#1b1a1f", "#f5f3f6"],
  "--color-ink-hover": ["#2c2b33", "#ded9e2"],
  "--color-scrim": ["#1b1a1f66", "#0009"],
  "--color-text-quiet": ["#66646e", "#b5afbd"],
  "--color-surface": ["#fff", "#211e26"],
  "--color-line-strong": ["#d6d3dc", "#514a5c"],
  "--color-vor": ["#d42a62", "#ef4b83"],
  "--color-vor-on-dark": ["#ff5c8d", "#ff5c8d"],
  "--color-agent": ["#4b3fd6", "#a59aff"],
  "--color-agent-on-dark": ["#8f86ff", "#8f86ff"],
  "--color-marmalade": ["#ffc43d", "#ffc43d"],
  "--color-marmalade-text": ["#8a5a00", "#ffd377"],
  "--color-ok-tint": ["#e3f5ec", "#193a31"],
};

describe("design tokens", () => {
  it.each(["light", "dark"] as const)("the %s palette on the root and under its palette classes", async (theme) => {
    const { page } = await visit({ scheme: theme });
    const at = theme === "light" ? 0 : 1;
    const names = Object.keys(palette);
    const expected = await resolvedColours(page, Object.fromEntries(names.map((n) => [n, palette[n]![at]])));
    expect(await tokenColours(page, names, [])).toEqual(expected);
    // A region on another palette gets the app's own palette back.
    expect(await tokenColours(page, names, ["call-palette", "app-palette"])).toEqual(expected);

    const dark = await resolvedColours(page, Object.fromEntries(names.map((n) => [n, palette[n]![1]])));
    expect(await tokenColours(page, names, ["dark-palette"])).toEqual(dark);

    const call = ["--color-ink", "--color-ink-hover", "--color-surface", "--color-text-quiet"];
    expect(await tokenColours(page, call, ["call-palette"])).toEqual(
      await resolvedColours(page, {
        "--color-ink": "#1b1a1f",
        "--color-ink-hover": "#302e35",
        "--color-surface": "#fff",
        "--color-text-quiet": "#b5afbd",
      }),
    );
  });

  it.each([
    { size: null, space: 1, text: 1 },
    { size: "regular", space: 1, text: 1 },
    { size: "small", space: 0.875, text: 0.9 },
    { size: "compact", space: 0.94, text: 1 },
    { size: "extra-space", space: 1.125, text: 1.0625 },
  ])("interface size $size scales spacing by $space and text by $text", async ({ size, space, text }) => {
    const { page } = await visit({});
    const steps = [1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 18, 20];
    const texts = [12, 13, 14, 15, 16, 17, 18, 20, 22, 24, 28];
    const measured = await page.evaluate(
      ({ size, steps, texts }) => {
        if (size) document.documentElement.setAttribute("data-interface-size", size);
        const el = document.createElement("div");
        document.body.appendChild(el);
        const px = (prop: "width" | "fontSize", value: string) => {
          el.style[prop] = value;
          return parseFloat(getComputedStyle(el)[prop]);
        };
        return {
          space: steps.map((n) => px("width", `var(--space-${n})`)),
          text: texts.map((n) => px("fontSize", `var(--text-${n})`)),
          display: px("fontSize", "var(--text-display)"),
          viewport: window.innerWidth,
        };
      },
      { size, steps, texts },
    );
    const near = (values: number[], expected: number[]) =>
      values.forEach((v, i) => expect(Math.abs(v - expected[i]!), `${v} vs ${expected[i]}`).toBeLessThan(0.02));
    near(measured.space, steps.map((n) => 4 * n * space));
    near(measured.text, texts.map((n) => n * text));
    near([measured.display], [Math.min(68, Math.max(40, 0.06 * measured.viewport)) * text]);
  });
});

describe("has-session", () => {
  it.each([
    { path: "/", key: null, session: false },
    { path: "/", key: "vorpin.session.0", session: true },
    { path: "/", key: "firebase:authUser:key:[DEFAULT]", session: true },
    { path: "/", key: "old.vorpin.session", session: false },
    { path: "/terms", key: "vorpin.session.0", session: false },
    { path: "/terms/", key: "firebase:authUser:key:[DEFAULT]", session: false },
    { path: "/privacy", key: "vorpin.session.0", session: false },
    { path: "/p/x/home", key: null, session: true },
    { path: "/signin", key: null, session: true },
  ])("$path with session key $key: $session", async ({ path, key, session }) => {
    const { page } = await visit({ path, storage: key ? { [key]: "{}" } : {} });
    const state = await rootState(page);
    expect(state.mounted).toBe(false);
    expect(state.session).toBe(session);
    expect(state.atBody?.session).toBe(session);
    const landingDisplay = await page.evaluate(() => {
      const el = document.createElement("div");
      el.className = "landing-root";
      document.body.appendChild(el);
      return getComputedStyle(el).display;
    });
    expect(landingDisplay === "none").toBe(session);
  });

  it("is removed once the app has mounted", async () => {
    const { page, errors } = await visit({ path: "/p/x/home", app: true });
    expect((await rootState(page)).atBody?.session).toBe(true);
    await until("has-session removed", async () => !(await rootState(page)).session);
    expect(errors).toEqual([]);
  });
});
