import { randomUUID } from "node:crypto";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { request } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { runInNewContext } from "node:vm";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { SiteHost } from "../src/site/host.js";
import { TAG_SCRIPT } from "../src/site/outside.js";
import { RELEASE_VARIANTS, releaseManifests } from "../src/site/releases.js";
import { api, control, startTestService } from "./helpers.js";

let service: DevService;
beforeAll(async () => {
  service = await startTestService();
});
afterAll(() => service?.stop());

const token = () => "stand-in-captcha." + randomUUID();
const message = (change: Record<string, unknown> = {}) => ({
  name: " Ada Park ",
  email: `ada-${randomUUID().slice(0, 8)}@example.test`,
  message: "The calendar view shows last week.",
  website: "",
  topic: "Help with Vorpin",
  request_id: randomUUID(),
  captcha_token: token(),
  ...change,
});
const send = (body: unknown) => api(service, "/contact", { method: "POST", body });
const inbox = async () => (await control(service, "GET", "/contact/messages")).body.messages as { request_id: string; name: string; spam: boolean }[];

describe("POST /contact", () => {
  it("takes a message without any sign-in, once per request id", async () => {
    const first = message();
    expect((await send(first)).status).toBe(200);
    // A retry of the same message, after a lost answer, with a new bot-check token.
    expect((await send({ ...first, captcha_token: token() })).status).toBe(200);
    const kept = (await inbox()).filter((m) => m.request_id === first.request_id);
    expect(kept).toEqual([expect.objectContaining({ name: "Ada Park", spam: false })]);
    const other = await send({ ...first, message: "Another text entirely.", captcha_token: token() });
    expect([other.status, other.body.code]).toEqual([409, "conflict"]);
    const logged = (await control(service, "GET", "/requests?path=/contact")).body.requests as { body: { captcha_token: string } }[];
    expect(logged.at(-1)!.body.captcha_token).toMatch(/^sha256:[0-9a-f]{16}$/);
  });

  it("accepts a filled honeypot and keeps the message out of the inbox", async () => {
    const spam = message({ website: "  spam.example " });
    expect((await send(spam)).status).toBe(200);
    expect((await inbox()).find((m) => m.request_id === spam.request_id)?.spam).toBe(true);
  });

  it("takes each bot-check token once, and only the check's own", async () => {
    const used = token();
    expect((await send(message({ captcha_token: used }))).status).toBe(200);
    const again = await send(message({ captcha_token: used }));
    expect([again.status, again.body.message]).toEqual([400, "The security check has expired. Complete it again, then send your message."]);
    const forged = await send(message({ captcha_token: "made-up" }));
    expect([forged.status, forged.body.message]).toEqual([400, "The security check did not pass. Complete it again, then send your message."]);
  });

  it.each([
    ["no name", { name: "   " }],
    ["a long name", { name: "n".repeat(101) }],
    ["an e-mail without a domain", { email: "ada@" }],
    ["a short message", { message: " too short " }],
    ["a long message", { message: "m".repeat(5001) }],
    ["another topic", { topic: "Jobs" }],
    ["no request id", { request_id: "1" }],
    ["no bot-check token", { captcha_token: "" }],
    ["a honeypot that is no text", { website: 5 }],
  ])("refuses %s with a sentence", async (_case, change) => {
    const answer = await send(message(change));
    expect(answer.status).toBe(400);
    expect(answer.body.message).toMatch(/^[A-Z].*\.$/);
  });

  it("lets one address send five messages in ten minutes", async () => {
    const email = `busy-${randomUUID().slice(0, 8)}@example.test`;
    for (let i = 0; i < 5; i++) expect((await send(message({ email }))).status).toBe(200);
    const sixth = await send(message({ email }));
    expect([sixth.status, sixth.body.message]).toEqual([429, "You have sent several messages in a few minutes. Wait a little, then try again."]);
    await control(service, "POST", "/clock", { advance_ms: 10 * 60_000 + 1 });
    expect((await send(message({ email }))).status).toBe(200);
    await control(service, "DELETE", "/clock");
  });
});

const get = (path: string) => fetch(service.apiOrigin + path);

describe("the outside scripts", () => {
  it("serves the tag and answers its hits, and the log keeps both with their query", async () => {
    const answer = await get("/outside/gtag/js?id=G-ABCDE12345");
    expect([answer.status, answer.headers.get("content-type")]).toEqual([200, "text/javascript; charset=utf-8"]);
    expect(await answer.text()).toBe(TAG_SCRIPT);
    const logged = (await control(service, "GET", "/requests?path=" + encodeURIComponent("/outside/gtag/js"))).body.requests as { query: Record<string, string> }[];
    expect(logged.at(-1)!.query).toEqual({ id: "G-ABCDE12345" });
    const hit = await get("/outside/gtag/collect?tid=AW-1&en=conversion&transaction_id=ab");
    expect(hit.status).toBe(204);
    const hits = (await control(service, "GET", "/requests?path=" + encodeURIComponent("/outside/gtag/collect"))).body.requests as { query: Record<string, string> }[];
    expect(hits.at(-1)!.query).toEqual({ tid: "AW-1", en: "conversion", transaction_id: "ab" });
  });

  it("sends each event of the data layer, before and after it loads, and calls back once the hit is answered", async () => {
    const fetched: string[] = [];
    const answers: (() => void)[] = [];
    const called: string[] = [];
    const page: Record<string, unknown> = {
      document: { currentScript: { src: "http://127.0.0.1:1/outside/gtag/js?id=AW-12345678901" } },
      location: { href: "https://site.example/" },
      URL,
      URLSearchParams,
      fetch: (url: string) => {
        fetched.push(url);
        return new Promise<void>((resolve) => answers.push(resolve));
      },
    };
    page.window = page;
    const args = (...a: unknown[]) => a;
    page.dataLayer = [args("js", new Date()), args("event", "conversion", { send_to: "AW-12345678901/x", transaction_id: "ab", event_callback: () => called.push("conversion") })];
    runInNewContext(TAG_SCRIPT, page);
    // A second tag script on the page reads nothing twice.
    runInNewContext(TAG_SCRIPT, page);
    (page.dataLayer as unknown[][]).push(args("event", "page_view", { event_callback: () => called.push("page_view") }), args("set", {}));
    expect(fetched).toEqual([
      "http://127.0.0.1:1/outside/gtag/collect?tid=AW-12345678901&en=conversion&send_to=AW-12345678901%2Fx&transaction_id=ab",
      "http://127.0.0.1:1/outside/gtag/collect?tid=AW-12345678901&en=page_view",
    ]);
    expect(page.dataLayer).toHaveLength(4);
    expect(called).toEqual([]);
    answers[1]!();
    answers[0]!();
    await new Promise((r) => setTimeout(r, 0));
    expect(called).toEqual(["page_view", "conversion"]);
  });

  it("serves the bot-check loader, or fails it, or holds it until the check recovers", async () => {
    expect(await (await get("/outside/recaptcha/enterprise.js?render=explicit")).text()).toContain("window.grecaptcha = { enterprise: enterprise }");
    await control(service, "POST", "/outside/captcha", { mode: "fail" });
    expect((await get("/outside/recaptcha/enterprise.js")).status).toBe(503);
    await control(service, "POST", "/outside/captcha", { mode: "hang" });
    const held = new Promise<string>((resolve) => {
      const req = request(service.apiOrigin + "/outside/recaptcha/enterprise.js", (res) => resolve("answered " + res.statusCode));
      req.on("error", () => resolve("dropped"));
      req.end();
    });
    const early = await Promise.race([held, new Promise((r) => setTimeout(() => r("still held"), 300))]);
    expect(early).toBe("still held");
    await control(service, "POST", "/outside/captcha", { mode: "ready" });
    expect(await held).toBe("dropped");
    expect((await get("/outside/recaptcha/enterprise.js")).status).toBe(200);
    expect((await control(service, "POST", "/outside/captcha", { mode: "slow" })).status).toBe(400);
  });

  it("answers the site controls with a sentence when no client is served", async () => {
    const answer = await control(service, "POST", "/site/releases", { variant: "valid" });
    expect(answer.status).toBe(400);
    expect(answer.body.message).toContain("serves no web client");
  });
});

describe("the static host", () => {
  let dir: string;
  let host: SiteHost;
  let origin: string;
  const ORIGIN = "http://127.0.0.1:0";
  beforeAll(async () => {
    dir = mkdtempSync(join(tmpdir(), "vorpin-site-host-"));
    writeFileSync(join(dir, "index.html"), "<!doctype html><title>entry</title>");
    mkdirSync(join(dir, "assets"));
    writeFileSync(join(dir, "assets", "a.js"), "export {};");
    writeFileSync(join(dir, "robots.txt"), "User-agent: *\n");
    writeFileSync(join(dir, "subscription-conversion.html"), "<!doctype html><title>measurement</title>");
    host = new SiteHost({ webDir: dir, webAppOrigin: ORIGIN, publicHosts: ["vorpin.example"], tlsHosts: null });
    await host.start();
    origin = host.origins[0]!;
  });
  afterAll(async () => {
    await host?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  it.each([
    ["/", "text/html; charset=utf-8", "entry"],
    ["/pricing/", "text/html; charset=utf-8", "entry"],
    ["/p/ab12/chat", "text/html; charset=utf-8", "entry"],
    ["/assets/a.js", "text/javascript; charset=utf-8", "export"],
    ["/assets/%61.js", "text/javascript; charset=utf-8", "export"],
    ["/robots.txt", "text/plain; charset=utf-8", "User-agent"],
    ["/subscription-conversion", "text/html; charset=utf-8", "measurement"],
    ["/subscription-conversion/", "text/html; charset=utf-8", "measurement"],
    ["/subscription-conversion.html", "text/html; charset=utf-8", "measurement"],
    ["/../../etc/passwd", "text/html; charset=utf-8", "entry"],
    ["/%2e%2e/%2e%2e/etc/passwd", "text/html; charset=utf-8", "entry"],
  ])("answers %s as the shell would", async (path, type, text) => {
    const answer = await fetch(origin + path);
    expect([answer.status, answer.headers.get("content-type")]).toEqual([200, type]);
    expect(await answer.text()).toContain(text);
  });

  it("holds the release manifests of the chosen variant, and nothing else under the updates folder", async () => {
    host.release = "none";
    expect((await fetch(origin + "/desktop/updates/downloads.json")).status).toBe(404);
    host.release = "valid";
    const mac = (await (await fetch(origin + "/desktop/updates/downloads.json")).json()) as { url: string };
    expect(mac.url).toBe(ORIGIN + "/desktop/updates/1.0.36/Vorpin.pkg");
    expect((await fetch(origin + "/desktop/updates/latest.json")).status).toBe(404);
    expect((await fetch(origin + "/", { method: "POST" })).status).toBe(405);
    expect(host.requests.at(-1)).toMatchObject({ path: "/" });
  });

  it("makes each fixture variant wrong in its own way", () => {
    const parsed = Object.fromEntries(RELEASE_VARIANTS.map((v) => [v, releaseManifests(v, ORIGIN)]));
    const platforms = (v: string) => JSON.parse(parsed[v]!.platforms!).platforms;
    expect(platforms("valid")["linux-arm64"].version).toBe("1.0.36");
    expect(platforms("versions-disagree")["linux-x64"].version).toBe("1.0.36");
    expect(platforms("versions-disagree")["linux-arm64"].version).toBe("1.0.35");
    expect(platforms("extra-file")["linux-x64"].files).toHaveLength(4);
    expect(platforms("store-as-text")["windows-x64"].storeAvailable).toBe("true");
    expect(JSON.parse(parsed["bad-size"]!.mac!).bytes).toBe(0);
    expect(parsed.none).toEqual({ mac: null, platforms: null });
    expect(parsed["not-json"]!.mac!.startsWith("<")).toBe(true);
  });
});
