import { describe, expect, it } from "vitest";
import { fillSettings, inlineScripts, readWebFile, runPageScript, type ScriptWorld } from "./page";

const source = readWebFile("index.html");
const settings = {
  VITE_WEB_APP_ORIGIN: "https://app.example.test",
  VITE_PUBLIC_HOST: "example.test",
  VITE_PUBLIC_HOST_WWW: "www.example.test",
  VITE_ADS_ID: "AW-12345678901",
  VITE_TAG_SCRIPT_URL: "https://www.googletagmanager.com/gtag/js",
};
const page = fillSettings(source, settings);
const [bootstrap, landing] = inlineScripts(page);

describe("entry page", () => {
  const doc = new DOMParser().parseFromString(page, "text/html");

  it("lays out the head in the order the client relies on", () => {
    const describeElement = (el: Element): string => {
      const a = (name: string) => el.getAttribute(name);
      switch (el.tagName) {
        case "META":
          return a("charset") ? `charset ${a("charset")}` : `meta ${a("name") ?? a("property")}=${a("content")}`;
        case "SCRIPT":
          return a("src") ? `script ${a("type") ?? "classic"} ${a("src")}${el.hasAttribute("async") || el.hasAttribute("defer") ? " deferred" : ""}` : "inline script";
        case "LINK":
          return `link ${a("rel")} ${a("href")}${a("type") ? " " + a("type") : ""}`;
        case "STYLE":
          return `style nonce=${a("nonce")}`;
        default:
          return `${el.tagName.toLowerCase()} ${el.textContent}`;
      }
    };
    expect([...doc.head.children].map(describeElement)).toEqual([
      "charset UTF-8",
      "inline script",
      "meta viewport=width=device-width, initial-scale=1, viewport-fit=cover",
      "meta theme-color=#FAFAF8",
      "script classic /appearance.js",
      "link manifest /manifest.webmanifest",
      "link icon /favicon.svg image/svg+xml",
      "title vorpin",
      "meta description=Make it together. Chat, tasks, video meetings, time tracking and a whiteboard in one workspace, for people and AI agents, at one price for the whole team.",
      "meta og:type=website",
      "meta og:site_name=Vorpin",
      "meta og:title=Vorpin: chat, tasks, meetings and AI agents in one place",
      "meta og:description=One workspace price. Free for up to 3 people; paid plans for growing teams.",
      "meta og:image=https://example.test/og.png",
      "meta og:image:width=1200",
      "meta og:image:height=630",
      "meta og:image:alt=Vorpin: chat, tasks, meetings and AI agents in one place. One price for the whole team.",
      "meta twitter:card=summary_large_image",
      "inline script",
      "style nonce=__VORPIN_STYLE_NONCE__",
      "script module /src/main.tsx",
    ]);
    expect(doc.documentElement.lang).toBe("en");
    expect([...doc.body.children].map((el) => `${el.tagName} ${el.id}`)).toEqual(["DIV root"]);
  });

  it("holds one style nonce placeholder and no script nonce placeholder", () => {
    expect(source.split("__VORPIN_STYLE_NONCE__")).toHaveLength(2);
    expect(source).not.toContain("__VORPIN_SCRIPT_NONCE__");
  });

  it("hides the landing content while the root has the session class", () => {
    const css = doc.querySelector("style")!.textContent!;
    const frame = document.body.appendChild(document.createElement("iframe"));
    const probe = frame.contentDocument!;
    probe.head.innerHTML = `<style>${css}</style>`;
    probe.body.innerHTML = `<div class="landing-root"></div><div class="app"></div>`;
    const [landingRoot, app] = [...probe.body.children];
    const shown = (el: Element) => probe.defaultView!.getComputedStyle(el).display !== "none";
    expect([shown(landingRoot), shown(app)]).toEqual([true, true]);
    probe.documentElement.classList.add("has-session");
    expect([shown(landingRoot), shown(app)]).toEqual([false, true]);
    frame.remove();
  });
});

describe("landing-hiding script", () => {
  it.each<[string, ScriptWorld["storage"], boolean]>([
    ["/", {}, false],
    ["/", { "vorpin.session.v2": "x" }, true],
    ["/", { "firebase:authUser:key:[DEFAULT]": "x" }, true],
    ["/", { "old.vorpin.session": "x", "vorpin.appearance": "dark" }, false],
    ["/", "broken", false],
    ["/terms", { "vorpin.session": "x" }, false],
    ["/privacy/", { "vorpin.session": "x" }, false],
    ["/signin", {}, true],
    ["/w/acme/chat", {}, true],
    ["/w/acme/chat", "broken", true],
    ["/terms/extra", {}, true],
  ])("on %s with storage %j sets the session class: %s", (path, storage, expected) => {
    const run = runPageScript(landing, { href: `https://app.example.test${path}`, storage });
    expect(run.document.documentElement.classList.contains("has-session")).toBe(expected);
  });
});

describe("analytics bootstrap", () => {
  const calls = (run: { window: Record<string, unknown> }) =>
    ((run.window.dataLayer as IArguments[] | undefined) ?? []).map((args) => Array.from(args));
  const adsTag = (run: { document: Document }) => run.document.getElementById("vorpin-google-ads") as HTMLScriptElement | null;

  it.each<[string, ScriptWorld]>([
    ["inside the shell", { href: "vorpin-app://localhost/" }],
    ["inside the shell on a public path", { href: "vorpin-app://localhost/pricing" }],
    ["off https", { href: "http://example.test/" }],
    ["with a port", { href: "https://example.test:8443/" }],
    ["for an app path on a public host", { href: "https://example.test/w/acme" }],
    ["for a public path on another host", { href: "https://elsewhere.test/pricing" }],
    ["for another app path on the app host", { href: "https://app.example.test/w/acme" }],
    ["for a signed-in visitor of the app", { href: "https://app.example.test/signin", storage: { "vorpin.session.a": "1" } }],
    ["for a visitor signed in through the old library", { href: "https://app.example.test/", storage: { "firebase:authUser:k": "1" } }],
  ])("does nothing %s", (_case, world) => {
    const run = runPageScript(bootstrap, world);
    expect(run.window.dataLayer).toBeUndefined();
    expect(adsTag(run)).toBeNull();
  });

  it("tags a signed-out app entry with everything denied and a clean sign-in address", () => {
    const run = runPageScript(bootstrap, {
      href: "https://app.example.test/signin/?email=ada%40example.test&utm_source=x",
      referrer: "https://mail.example.org/inbox/1",
    });
    const [consent, set, js] = calls(run);
    expect(consent).toEqual([
      "consent",
      "default",
      { analytics_storage: "denied", ad_storage: "denied", ad_user_data: "denied", ad_personalization: "denied" },
    ]);
    expect(set).toEqual([
      "set",
      {
        send_page_view: false,
        page_location: "https://app.example.test/signin",
        page_title: "Vorpin sign in",
        page_referrer: "",
        allow_google_signals: false,
        allow_ad_personalization_signals: false,
      },
    ]);
    expect(js[0]).toBe("js");
    expect(js[1]).toBeInstanceOf(Date);
    expect(adsTag(run)?.async).toBe(true);
    expect(adsTag(run)?.src).toBe("https://www.googletagmanager.com/gtag/js?id=AW-12345678901");
    expect(adsTag(run)?.parentElement).toBe(run.document.head);
  });

  it("still tags an app entry whose storage cannot be read", () => {
    expect(calls(runPageScript(bootstrap, { href: "https://app.example.test/", storage: "broken" }))).toHaveLength(3);
  });

  it("keeps only well-formed campaign parameters in a public page's address", () => {
    const query = new URLSearchParams({
      utm_source: "news_letter.v2",
      utm_medium: "e mail",
      utm_campaign: "<script>",
      utm_content: "x".repeat(101),
      utm_term: "",
      utm_id: "x".repeat(100),
      email: "ada@example.test",
    });
    const run = runPageScript(bootstrap, {
      href: `https://www.example.test/pricing/?${query}`,
      referrer: "https://search.example.org/q?x=1",
    });
    const set = calls(run)[1][1] as Record<string, unknown>;
    expect(set.page_location).toBe(`https://www.example.test/pricing?utm_source=news_letter.v2&utm_medium=e+mail&utm_id=${"x".repeat(100)}`);
    expect(set.page_title).toBe("Pricing");
    expect(set.page_referrer).toBe("https://search.example.org");
  });

  it.each([
    ["no referrer", ""],
    ["an unparsable referrer", "not a url"],
  ])("sends an empty referrer for %s", (_case, referrer) => {
    const run = runPageScript(bootstrap, { href: "https://example.test/", referrer });
    const set = calls(run)[1][1] as Record<string, unknown>;
    expect(set).toMatchObject({ page_location: "https://example.test/", page_title: "Vorpin", page_referrer: "" });
  });
});
