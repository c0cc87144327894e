// The public site's static files for crawlers and platforms: robots, sitemap, the
// plain-text summary, the security contact and the Microsoft identity record. They
// name the build's own hosts and addresses, so the build writes them from its
// settings instead of keeping copies in public/.
import type { Plugin } from "vite";

/** The public pages, as the sitemap lists them. */
export const PUBLIC_PATHS = ["/", "/pricing", "/downloads", "/developers", "/contact", "/cookies", "/terms", "/privacy"];

/** Paths of the app that crawlers stay out of. */
export const CRAWL_DISALLOWED = [
  "/p/", "/share/", "/invite/", "/meet/", "/admin", "/account", "/keys", "/tasks",
  "/discover", "/new", "/connect/", "/microsoft-approve", "/signin/finish",
];

export const SITE_FILE_NAMES = [
  "robots.txt",
  "sitemap.xml",
  "llms.txt",
  ".well-known/microsoft-identity-association.json",
  ".well-known/security.txt",
];

function required(env: Record<string, string | undefined>, name: string, form: RegExp): string {
  const value = env[name]?.trim() ?? "";
  if (!form.test(value)) throw new Error(`${name} must match ${form} (got ${JSON.stringify(env[name])})`);
  return value;
}

const HOST = /^[a-z0-9-]+(\.[a-z0-9-]+)+$/;
const EMAIL = /^[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+$/;
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
const ORIGIN = /^https?:\/\/[A-Za-z0-9.-]+(:\d{1,5})?$/;

/** The first day of the month a year after `now`: when the security contact must be checked again. */
export function securityExpiry(now: Date): string {
  return new Date(Date.UTC(now.getUTCFullYear() + 1, now.getUTCMonth(), 1)).toISOString().replace(".000Z", "Z");
}

/** Name under the site root -> text, from the build's settings. */
export function siteFiles(env: Record<string, string | undefined>, now = new Date()): Record<string, string> {
  const apex = required(env, "VITE_PUBLIC_HOST", HOST);
  const site = "https://" + apex;
  const api = new URL(required(env, "VITE_API_ORIGIN", ORIGIN)).origin;
  const app = new URL(required(env, "VITE_WEB_APP_ORIGIN", ORIGIN)).origin;
  const security = required(env, "VITE_SECURITY_EMAIL", EMAIL);
  const contact = required(env, "VITE_CONTACT_EMAIL", EMAIL);
  const microsoftApp = required(env, "VITE_MICROSOFT_APP_ID", UUID);

  const robots = [
    "User-agent: *",
    "Allow: /$",
    ...PUBLIC_PATHS.filter((p) => p !== "/").map((p) => "Allow: " + p),
    "Allow: /llms.txt",
    ...CRAWL_DISALLOWED.map((p) => "Disallow: " + p),
    "",
    "Sitemap: " + site + "/sitemap.xml",
    "# A plain-text summary of Vorpin for AI crawlers: " + site + "/llms.txt",
    "",
  ].join("\n");

  const sitemap = [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">',
    ...PUBLIC_PATHS.map((p) => "  <url><loc>" + new URL(p, site).href + "</loc></url>"),
    "</urlset>",
    "",
  ].join("\n");

  const llms = [
    "# Vorpin",
    "",
    "> One workspace for a team's chat, tasks, video meetings, whiteboards, files and time tracking, with AI agents as members of the team. One price per workspace, never per person.",
    "",
    "## Product",
    "",
    "- Chat: team chat, Space chats, groups and direct messages, with files, voice notes, polls and agent replies.",
    "- Tasks: list, board, swimlanes, timeline, Gantt, calendar, workload and reports, with time tracking.",
    "- Meetings: video calls with live transcripts, notes and action items.",
    "- Whiteboards: a shared canvas that everyone draws on live.",
    "- Files: the team's files with folders, previews and sharing.",
    "- AI agents: members of a workspace that read, write and make things within the access they are given.",
    "- Apps: web, desktop (Mac, Windows, Linux) and phone (iPhone, Android).",
    "",
    "## Plans (one price per workspace)",
    "",
    "- Free: up to 3 people, 100 AI credits a month shared across the owner's Free workspaces.",
    "- Basic: up to 5 people, 500 AI credits a month.",
    "- Pro: 6 to 25 people, 5,000 AI credits a month.",
    "- Enterprise: 26 people or more, by quote.",
    "- Current prices: " + api + "/api/v1/plans",
    "",
    "## Links",
    "",
    "- [Pricing](" + site + "/pricing)",
    "- [Downloads](" + site + "/downloads)",
    "- [Developer guide](" + site + "/developers): personal API tokens, the MCP server, scoping, webhooks and request limits",
    "- [API reference](" + api + "/)",
    "- [OpenAPI document](" + api + "/openapi.yaml)",
    "- [MCP endpoint](" + api + "/mcp)",
    "- [Web app](" + app + "/signin)",
    "- [Contact](" + site + "/contact): " + contact,
    "",
  ].join("\n");

  const identity = JSON.stringify({ associatedApplications: [{ applicationId: microsoftApp }] }, null, 2) + "\n";

  const securityTxt = [
    "Contact: mailto:" + security,
    "Expires: " + securityExpiry(now),
    "Preferred-Languages: en",
    "Canonical: " + site + "/.well-known/security.txt",
    "",
  ].join("\n");

  return {
    "robots.txt": robots,
    "sitemap.xml": sitemap,
    "llms.txt": llms,
    ".well-known/microsoft-identity-association.json": identity,
    ".well-known/security.txt": securityTxt,
  };
}

const TYPES: Record<string, string> = {
  txt: "text/plain; charset=utf-8",
  xml: "application/xml; charset=utf-8",
  json: "application/json; charset=utf-8",
};

export function siteFilesPlugin(env: Record<string, string | undefined>): Plugin {
  const files = siteFiles(env);
  return {
    name: "vorpin-site-files",
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const name = (req.url ?? "").split("?")[0]!.replace(/^\//, "");
        const text = files[name];
        if (text === undefined) return next();
        res.setHeader("Content-Type", TYPES[name.split(".").pop()!] ?? "text/plain; charset=utf-8");
        res.end(text);
      });
    },
    generateBundle() {
      for (const [fileName, source] of Object.entries(files)) this.emitFile({ type: "asset", fileName, source });
    },
  };
}
