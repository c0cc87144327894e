// What the skills-and-tools routes share: outside addresses and the fetch that keeps
// to them, the sealer for tokens, the provider hand-offs and their pages, and the
// switches a test may turn (the GitHub app, the drive sign-ins, held payments).
import type { IncomingHttpHeaders } from "node:http";
import type { Db } from "../db.js";
import type { Sealer } from "../keys.js";
import { outsideFetch, TrustedOrigins } from "../outside/address.js";
import { Handoffs } from "../providers/handoffs.js";
import { ProviderPages } from "../providers/pages.js";
import type { RealtimeHub } from "../realtime/hub.js";

export interface ExtensionSwitches {
  githubApp: boolean;
  google: boolean;
  microsoft: boolean;
  holdPayments: boolean;
}

export const defaultSwitches = (): ExtensionSwitches => ({ githubApp: true, google: true, microsoft: true, holdPayments: false });

export interface ExtensionsRuntime {
  trusted: TrustedOrigins;
  fetch: ReturnType<typeof outsideFetch>;
  sealer: Sealer;
  handoffs: Handoffs;
  pages: ProviderPages;
  switches: ExtensionSwitches;
  hub: RealtimeHub;
  /** Web pages the provider pages may return to. */
  allowedOrigins: Set<string>;
  webAppOrigin: string;
}

export function createExtensionsRuntime(deps: {
  db: () => Db; sealer: Sealer; hub: RealtimeHub; now: () => number; trustedOrigins: string[]; allowedOrigins: string[]; webAppOrigin: string;
}): ExtensionsRuntime {
  const trusted = new TrustedOrigins(deps.trustedOrigins);
  const handoffs = new Handoffs(deps.now);
  const switches = defaultSwitches();
  const runtime: ExtensionsRuntime = {
    trusted, fetch: outsideFetch(trusted), sealer: deps.sealer, handoffs, switches, hub: deps.hub,
    allowedOrigins: new Set([deps.webAppOrigin, ...deps.allowedOrigins].filter((o) => /^https?:\/\//.test(o))),
    webAppOrigin: deps.webAppOrigin,
    pages: new ProviderPages({
      db: deps.db, handoffs, now: deps.now, holdPayments: () => switches.holdPayments,
      appReturnOrigins: new Set([deps.webAppOrigin, ...deps.allowedOrigins].filter((o) => /^https?:\/\//.test(o))),
      finished: (answer) => {
        const project = typeof answer.project_id === "string" ? answer.project_id : null;
        if (project && typeof answer.event === "string") deps.hub.toWorkspace(project, { type: answer.event, project_id: project });
      },
    }),
  };
  return runtime;
}

/**
 * Where a provider page sends the browser back: the calling web page's own origin when
 * it is one the service serves, else (the desktop shell's private origin, or when the
 * client asks for it) the stand-in's page that finishes in the browser.
 */
export function returnOrigin(runtime: ExtensionsRuntime, headers: IncomingHttpHeaders, finishInBrowser: boolean): string | null {
  const origin = typeof headers.origin === "string" ? headers.origin : null;
  if (finishInBrowser || !origin || !runtime.allowedOrigins.has(origin)) return null;
  return origin;
}
