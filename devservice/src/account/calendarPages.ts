// The calendar providers' sign-in pages, as stand-ins: the person allows or
// declines, and the provider returns to the service's callback with a code or
// an error, as an authorisation server does. The callback connects the
// calendar and sends the person back to their account page.
import type { IncomingMessage, ServerResponse } from "node:http";
import type { Db } from "../db.js";
import { type CalendarStart, type ConnectionsRuntime, finishCalendar } from "./connections.js";

const NAMES = { google: "Google", microsoft: "Microsoft" } as const;
type Service = keyof typeof NAMES;
const PAGE = /^\/provider\/calendar\/(google|microsoft)(?:\/(allow|deny))?$/;
const CALLBACK = /^\/oauth\/(google|microsoft)\/callback$/;

const escape = (text: string) =>
  text.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);

function html(res: ServerResponse, body: string): void {
  res.writeHead(200, {
    "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store",
    "Content-Security-Policy": "default-src 'none'; style-src 'unsafe-inline'; form-action 'self' https: http:",
  });
  res.end(body);
}

function seeOther(res: ServerResponse, to: string): void {
  res.writeHead(303, { Location: to, "Cache-Control": "no-store" });
  res.end();
}

function signInPage(service: Service, state: string, account: string): string {
  const form = (action: "allow" | "deny", label: string) =>
    `<form method="post" action="/provider/calendar/${service}/${action}?state=${encodeURIComponent(state)}"><button type="submit">${label}</button></form>`;
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${NAMES[service]} sign-in (test)</title>
<style>body{font:16px system-ui,sans-serif;margin:40px}button{font:inherit;padding:10px 18px;margin:6px 0}</style></head>
<body><h1>Sign in with ${NAMES[service]}</h1><p>Vorpin wants to see when ${escape(account)} is busy and add meetings to the calendar.</p>
${form("allow", "Allow")}${form("deny", "Deny")}</body></html>`;
}

export interface CalendarPages {
  start: CalendarStart;
  runtime: ConnectionsRuntime | null;
  serve(req: IncomingMessage, res: ServerResponse, url: URL): boolean;
}

export function calendarPages(db: () => Db, apiOrigin: () => string, now: () => number): CalendarPages {
  const pages: CalendarPages = {
    runtime: null,
    start: { url: (service, state) => `${apiOrigin()}/provider/calendar/${service}?state=${encodeURIComponent(state)}` },
    serve(req, res, url) {
      const page = PAGE.exec(url.pathname);
      const callback = CALLBACK.exec(url.pathname);
      if (!page && !callback) return false;
      req.resume();
      const state = url.searchParams.get("state") ?? "";
      if (page) {
        const service = page[1] as Service;
        const person = db().prepare(`SELECT p.email FROM connection_starts s JOIN people p ON p.id = s.person_id WHERE s.state = ?`).get(state) as
          { email: string } | undefined;
        if (!page[2]) {
          html(res, signInPage(service, state, person?.email ?? "your account"));
          return true;
        }
        const back = new URL(`${apiOrigin()}/oauth/${service}/callback`);
        back.searchParams.set("state", state);
        if (page[2] === "allow") back.searchParams.set("code", "calendar-" + encodeURIComponent(person?.email ?? "someone"));
        else {
          back.searchParams.set("error", "access_denied");
          back.searchParams.set("error_description", "You declined to share your calendar.");
        }
        seeOther(res, back.href);
        return true;
      }
      const code = url.searchParams.get("code");
      const error = url.searchParams.get("error");
      const rt = pages.runtime!;
      const outcome = code && !error
        ? { account: decodeURIComponent(code.replace(/^calendar-/, "")) }
        : { error: error ?? "server_error", description: url.searchParams.get("error_description") ?? undefined };
      seeOther(res, finishCalendar(db(), rt, state, outcome, now()));
      return true;
    },
  };
  return pages;
}
