// The outside providers' pages as the stand-in plays them: a sign-in that asks to
// allow Vorpin (Google, Microsoft), a GitHub app installation and a payment page. Each
// sends the browser back to the return address its hand-off was started with, as the
// real providers do. Served on a loopback origin of their own.
//
//   pages.address(provider, state, returnTo)  the page to open for a started hand-off
//   pages.finishAddress(provider)            a return address that finishes in the
//                                            browser itself (see handoffs.ts)
import { randomBytes } from "node:crypto";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { Db } from "../db.js";
import { ApiFailure } from "../errors.js";
import { readBody } from "../httpUtil.js";
import type { Handoffs, Provider } from "./handoffs.js";

const NAMES: Record<Provider, string> = { google: "Google", microsoft: "Microsoft", github: "GitHub", payments: "Payments" };

const escape = (text: string) =>
  text.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);

function page(res: ServerResponse, status: number, title: string, body: string): void {
  const html = `<!doctype html><html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<title>${escape(title)}</title><style>
body{font:16px/1.5 system-ui,sans-serif;background:#f4f5f7;color:#1d1f24;margin:0;display:grid;place-items:center;min-height:100vh}
main{background:#fff;border-radius:14px;box-shadow:0 4px 24px #0002;padding:32px;max-width:420px;width:calc(100% - 64px)}
h1{font-size:22px;margin:0 0 12px}label{display:block;margin:14px 0 4px;font-weight:600}
input,select{width:100%;box-sizing:border-box;padding:8px;font:inherit;border:1px solid #bbb;border-radius:8px}
.actions{display:flex;gap:8px;margin-top:20px}button{font:inherit;padding:8px 16px;border-radius:8px;border:1px solid #888;background:#fff;cursor:pointer}
button.go{background:#2d5bd7;border-color:#2d5bd7;color:#fff}.quiet{color:#555;font-size:14px}
</style></head><body><main>${body}</main></body></html>`;
  res.writeHead(status, {
    "Content-Type": "text/html; charset=utf-8",
    "Cache-Control": "no-store",
    "Content-Security-Policy": "default-src 'none'; style-src 'unsafe-inline'; form-action *; frame-ancestors 'none'",
    "Referrer-Policy": "no-referrer",
  });
  res.end(html);
}

function redirect(res: ServerResponse, to: string): void {
  res.writeHead(303, { Location: to, "Cache-Control": "no-store", "Referrer-Policy": "no-referrer" });
  res.end();
}

export interface ProviderPagesDeps {
  db: () => Db;
  handoffs: Handoffs;
  now: () => number;
  /** Runs after a hand-off finished in the browser (realtime events). */
  finished?: (answer: Record<string, unknown>) => void;
  /** While true, payments are taken but confirmed only by `confirmHeld` (a test control). */
  holdPayments?: () => boolean;
  /** Where the GitHub app's creation may return to (the web app's origins). */
  appReturnOrigins?: Set<string>;
}

export class ProviderPages {
  origin = "";
  private server: Server | null = null;
  private held: { code: string; state: string }[] = [];

  constructor(private readonly deps: ProviderPagesDeps) {}

  /** The page for a started hand-off; where it returns is kept with the hand-off, never read from the address. */
  address(provider: Provider, state: string, returnTo: string): string {
    this.deps.db().prepare("UPDATE provider_handoffs SET data = json_set(data, '$.return_to', ?) WHERE state = ?").run(returnTo, state);
    const u = new URL(`${this.origin}/${provider}/authorize`);
    u.searchParams.set("state", state);
    return u.href;
  }

  finishAddress(provider: Provider): string {
    return `${this.origin}/${provider}/finished`;
  }

  /** Confirms the payments held back; answers how many were confirmed. */
  confirmHeld(): number {
    let n = 0;
    for (const { code, state } of this.held.splice(0)) {
      try {
        this.finish("payments", code, state);
        n++;
      } catch {
        // expired meanwhile
      }
    }
    return n;
  }

  reset(): void {
    this.held = [];
  }

  async listen(port = 0): Promise<void> {
    this.server = createServer((req, res) => {
      this.handle(req, res).catch((e: unknown) => {
        process.stderr.write(`devservice provider page: ${(e as Error).stack ?? e}\n`);
        if (!res.headersSent) page(res, 500, "Something went wrong", "<h1>Something went wrong</h1>");
      });
    });
    await new Promise<void>((resolve, reject) => {
      this.server!.once("error", reject);
      this.server!.listen(port, "127.0.0.1", () => resolve());
    });
    const a = this.server.address();
    this.origin = `http://127.0.0.1:${typeof a === "object" && a ? a.port : port}`;
  }

  stop(): Promise<void> {
    return new Promise((done) => {
      if (!this.server) return done();
      this.server.close(() => done());
      this.server.closeAllConnections();
    });
  }

  private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    if (url.pathname === "/github/settings/apps/new") return this.newGitHubApp(req, res, url.searchParams);
    const m = /^\/(google|microsoft|github|payments)\/(authorize|finished)$/.exec(url.pathname);
    if (!m) return page(res, 404, "Not found", "<h1>There is no such page</h1>");
    const provider = m[1] as Provider;
    if (m[2] === "finished") return this.finishInBrowser(res, provider, url.searchParams);
    if (req.method === "POST") {
      const form = new URLSearchParams((await readBody(req, 16_384)).toString("utf8"));
      return this.answer(res, provider, form);
    }
    return this.ask(res, provider, url.searchParams);
  }

  /** GitHub's app-from-manifest page: takes the posted manifest and returns to its redirect address with a code. */
  private async newGitHubApp(req: IncomingMessage, res: ServerResponse, query: URLSearchParams): Promise<void> {
    if (req.method !== "POST") return page(res, 405, "GitHub", "<h1>Post an app manifest here</h1>");
    const form = new URLSearchParams((await readBody(req, 16_384)).toString("utf8"));
    let back: URL | null = null;
    try {
      const manifest = JSON.parse(form.get("manifest") ?? "") as { redirect_url?: unknown };
      back = typeof manifest.redirect_url === "string" ? new URL(manifest.redirect_url) : null;
    } catch {
      back = null;
    }
    if (!back || !this.deps.appReturnOrigins?.has(back.origin)) return page(res, 400, "GitHub", "<h1>That app manifest cannot be used</h1>");
    back.searchParams.set("code", randomBytes(10).toString("hex"));
    back.searchParams.set("state", (query.get("state") ?? "").slice(0, 100));
    redirect(res, back.href);
  }

  private ask(res: ServerResponse, provider: Provider, query: URLSearchParams): void {
    const state = query.get("state") ?? "";
    const handoff = this.deps.handoffs.peek(this.deps.db(), state);
    const returnTo = String(handoff?.data.return_to ?? "");
    const name = NAMES[provider];
    if (!handoff || !/^https?:\/\//.test(returnTo)) return page(res, 400, name, `<h1>${escape(name)}</h1><p>This request has ended. Start again from Vorpin.</p>`);
    const person = this.deps.db().prepare("SELECT email, name FROM people WHERE id = ?").get(handoff.personId) as { email: string; name: string } | undefined;
    const hidden = `<input type="hidden" name="state" value="${escape(state)}">`;
    const actions = (allow: string) =>
      `<div class="actions"><button class="go" name="choice" value="allow">${escape(allow)}</button><button name="choice" value="deny">Cancel</button></div>`;
    if (provider === "payments") {
      const price = Number(handoff.data.price_cents ?? 0) / 100;
      return page(res, 200, "Secure payment", `<h1>Pay $${price.toFixed(2)}</h1>
        <p>${escape(String(handoff.data.title ?? "Your purchase"))}</p><p class="quiet">A stand-in payment page: no card is charged.</p>
        <form method="post">${hidden}${actions("Pay $" + price.toFixed(2))}</form>`);
    }
    if (provider === "github") {
      const own = (person?.email ?? "me").split("@")[0]!;
      return page(res, 200, "Install Vorpin · GitHub", `<h1>Install the Vorpin app</h1>
        <p>Choose where to install it and which repositories it may see.</p>
        <form method="post">${hidden}<label for="account">Account</label>
        <select id="account" name="account"><option value="${escape(own)}">${escape(own)}</option>
        <option value="someone-elses-org">someone-elses-org (not yours)</option></select>
        <label for="repos">Repositories</label><select id="repos" name="repos"><option>All repositories</option><option>Only select repositories</option></select>
        ${actions("Install")}</form>`);
    }
    const what = handoff.purpose === "files" ? "OneDrive and SharePoint files" : handoff.purpose === "drive" ? "Google Drive files you pick" : String(handoff.purpose);
    return page(res, 200, `Sign in · ${name}`, `<h1>Sign in with ${escape(name)}</h1>
      <p>Vorpin wants to see your ${escape(what)}.</p>
      <form method="post">${hidden}<label for="account">Account</label>
      <input id="account" name="account" value="${escape(person?.email ?? "")}">
      ${actions("Allow")}</form>`);
  }

  private answer(res: ServerResponse, provider: Provider, form: URLSearchParams): void {
    const state = form.get("state") ?? "";
    const handoff = this.deps.handoffs.peek(this.deps.db(), state);
    const returnTo = String(handoff?.data.return_to ?? "");
    if (!handoff || !/^https?:\/\//.test(returnTo)) return page(res, 400, NAMES[provider], "<h1>This request has ended</h1><p>Start again from Vorpin.</p>");
    const back = new URL(returnTo);
    if (form.get("choice") !== "allow") {
      back.searchParams.set("error", "access_denied");
      back.searchParams.set("error_description", `The person at ${NAMES[provider]} chose not to allow it.`);
      back.searchParams.set("state", state);
      return redirect(res, back.href);
    }
    const account = (form.get("account") ?? "").trim().slice(0, 200);
    const result: Record<string, unknown> = { account };
    if (provider === "github") result.installation_id = String(10_000_000 + Math.floor(Math.random() * 89_999_999));
    const code = this.deps.handoffs.approve(this.deps.db(), state, result);
    if (!code) return page(res, 400, NAMES[provider], "<h1>This request has ended</h1><p>Start again from Vorpin.</p>");
    if (provider === "github") back.searchParams.set("installation_id", String(result.installation_id));
    if (provider !== "payments") {
      back.searchParams.set("code", code);
      back.searchParams.set("state", state);
    } else {
      // A payment is confirmed by the provider to the service itself, not through the browser.
      try {
        if (!this.deps.holdPayments?.()) this.finish(provider, code, state);
        else this.held.push({ code, state });
      } catch {
        // The return page reloads what the service has; nothing to add here.
      }
    }
    redirect(res, back.href);
  }

  /** Finishes a hand-off for the person who started it; answers what its purpose gave. */
  private finish(provider: Provider, code: string, state: string): Record<string, unknown> {
    const db = this.deps.db();
    const handoff = this.deps.handoffs.redeem(db, { personId: null, provider, code, state });
    const work = this.deps.handoffs.completion(handoff.purpose);
    if (!work) throw new ApiFailure(400, "bad_request", "That sign-in cannot be finished here.");
    const answer = work(db, handoff, this.deps.now());
    this.deps.finished?.(answer);
    return answer;
  }

  private finishInBrowser(res: ServerResponse, provider: Provider, query: URLSearchParams): void {
    const name = provider === "github" ? "GitHub" : NAMES[provider];
    const title = (t: string) => `${t} · Vorpin`;
    if (provider === "payments") {
      return page(res, 200, title("Thank you"), `<h1>Thank you</h1><p>Your payment is being confirmed. Go back to Vorpin: it shows the purchase there once it is confirmed.</p>`);
    }
    const error = query.get("error");
    if (error) {
      const text = error === "access_denied" ? "You chose not to allow it, so nothing was connected." : `${name} did not finish signing in. Try again.`;
      return page(res, 200, title("Not connected"), `<h1>Not connected</h1><p>${escape(text)}</p><p>Go back to Vorpin to carry on.</p>`);
    }
    try {
      this.finish(provider, query.get("code") ?? "", query.get("state") ?? "");
    } catch (e) {
      const text = e instanceof ApiFailure ? e.message : "That did not work. Try again.";
      return page(res, 200, title("Not connected"), `<h1>Not connected</h1><p>${escape(text)}</p><p>Go back to Vorpin to carry on.</p>`);
    }
    return page(res, 200, title("Connected"), `<h1>${escape(name)} is connected</h1><p>You can close this page and go back to Vorpin. It shows the connection there.</p>`);
  }
}
