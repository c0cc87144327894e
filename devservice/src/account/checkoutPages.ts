// The payment provider's hosted checkout, as a stand-in: one page per checkout
// with "Pay" and "Cancel", plain forms and no script, which send the person to
// the checkout's success or cancel address as the provider does. Served on the
// API origin for browsers and, inside a namespace that has it, on the
// provider's checkout host over TLS for the shell.
import type { IncomingMessage, ServerResponse } from "node:http";
import { type BillingRuntime, credit, type SessionRow } from "./billing.js";

const PAGE = /^\/provider\/checkout\/([0-9a-f-]{36})(?:\/(pay|cancel))?$/;

const escape = (text: string) =>
  text.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);

const WHAT: Record<SessionRow["purpose"], string> = {
  topup: "AI credits",
  subscribe: "Plan subscription",
  change: "Plan change",
  manage: "Card update",
};

function page(s: SessionRow, workspace: string): string {
  const amount = "$" + (s.amount_cents / 100).toFixed(2);
  const title = s.purpose === "topup" ? s.credits.toLocaleString("en") + " " + WHAT.topup : WHAT[s.purpose] + (s.plan ? " · " + s.plan : "");
  const closed = s.status !== "open";
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<title>Paystack test checkout</title>
<style>body{font:16px/1.4 system-ui,sans-serif;background:#f4f6f8;margin:0;display:grid;place-items:center;min-height:100vh}
main{background:#fff;border-radius:12px;padding:28px;width:min(360px,90vw);box-shadow:0 2px 12px #0002}
h1{font-size:18px;margin:0 0 4px}p{margin:4px 0 16px;color:#444}strong{font-size:28px;display:block;margin:8px 0 20px}
button{font:inherit;width:100%;padding:12px;border-radius:8px;border:0;margin-top:8px;cursor:pointer}
.pay{background:#0ba4db;color:#fff}.cancel{background:#e9edf0}</style></head>
<body><main><h1>Test checkout</h1><p>${escape(title)} for ${escape(workspace)}</p><strong>${amount}</strong>
${closed ? `<p role="status">This checkout is ${escape(s.status)}.</p>` : `<form method="post" action="/provider/checkout/${s.id}/pay"><button class="pay" type="submit">Pay ${amount}</button></form>
<form method="post" action="/provider/checkout/${s.id}/cancel"><button class="cancel" type="submit">Cancel payment</button></form>`}
</main></body></html>`;
}

function html(res: ServerResponse, status: number, body: string): void {
  res.writeHead(status, {
    "Content-Type": "text/html; charset=utf-8",
    "Cache-Control": "no-store",
    "Content-Security-Policy": "default-src 'none'; style-src 'unsafe-inline'; form-action 'self' https: http:",
  });
  res.end(body);
}

function seeOther(res: ServerResponse, to: string): void {
  res.writeHead(303, { Location: to, "Cache-Control": "no-store" });
  res.end();
}

/** Answers the checkout pages; false for any other path. */
export function serveCheckoutPage(rt: BillingRuntime, req: IncomingMessage, res: ServerResponse, url: URL): boolean {
  const m = PAGE.exec(url.pathname);
  if (!m) return false;
  // The forms' bodies say nothing; they are read and dropped.
  req.resume();
  const db = rt.db();
  const s = db.prepare("SELECT * FROM checkout_sessions WHERE id = ?").get(m[1]) as SessionRow | undefined;
  if (!s) {
    html(res, 404, "<!doctype html><title>Paystack test checkout</title><p>This checkout does not exist.</p>");
    return true;
  }
  const action = m[2];
  if (!action) {
    if (req.method !== "GET" && req.method !== "HEAD") return (html(res, 405, "<p>Not allowed.</p>"), true);
    const w = db.prepare("SELECT name FROM workspaces WHERE id = ?").get(s.workspace_id) as { name: string } | undefined;
    html(res, 200, page(s, w?.name ?? "a workspace"));
    return true;
  }
  if (req.method !== "POST") return (html(res, 405, "<p>Not allowed.</p>"), true);
  if (s.status !== "open") return (seeOther(res, action === "pay" ? s.success_url : s.cancel_url), true);
  if (action === "cancel") {
    db.prepare("UPDATE checkout_sessions SET status = 'cancelled' WHERE id = ?").run(s.id);
    seeOther(res, s.cancel_url);
    return true;
  }
  const refused = rt.creditMode === "refuse";
  db.prepare("UPDATE checkout_sessions SET status = ?, paid_at = ? WHERE id = ?")
    .run(refused ? "refused" : "paid", new Date(rt.now()).toISOString(), s.id);
  if (rt.creditMode === "now") credit(rt, s.id);
  else if (rt.creditMode === "delay") rt.later(rt.delayMs, () => credit(rt, s.id));
  seeOther(res, s.success_url);
  return true;
}
