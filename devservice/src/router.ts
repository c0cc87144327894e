import type { IncomingHttpHeaders } from "node:http";
import type { Db } from "./db.js";
import type { Person } from "./identity.js";
import type { RealtimeHub } from "./realtime/hub.js";

export interface PublicContext {
  db: Db;
  params: Record<string, string>;
  query: URLSearchParams;
  body: unknown;
  timeZone: string | null;
  headers: IncomingHttpHeaders;
  /** Where a route publishes its changes to the realtime sockets. */
  hub: RealtimeHub;
  /** The stand-in's time in ms (tests move it forward). */
  now: () => number;
  /** On a public route marked `viewer`: the signed-in person when a valid token came along. */
  viewer?: Person | null;
}

export interface Context extends PublicContext {
  person: Person;
}

/** No body means 204. */
export interface Answer {
  status?: number;
  body?: unknown;
  /** Extra answer headers (a delivery's cookie). */
  headers?: Record<string, string>;
  /** A file instead of JSON (a calendar file), with its type and download name. */
  file?: { type: string; data: string | Buffer; name: string };
}

interface RouteBase {
  method: string;
  /** Path under the API base, with ":name" segments. */
  path: string;
  /** Body fields the request log keeps only as a fingerprint (links, tokens, codes). */
  secret?: string[];
  /** The body reaches the handler as its bytes (a Buffer), whatever its type. */
  raw?: boolean;
}

/** A route for a signed-in person. */
export interface PersonRoute extends RouteBase {
  public?: false;
  handler: (ctx: Context) => Answer | Promise<Answer>;
}

/** A route for people who are not signed in (yet): any token sent along is not looked at. */
export interface PublicRoute extends RouteBase {
  public: true;
  /** Looks at a token sent along, for answers that differ for the signed-in (never required). */
  viewer?: boolean;
  handler: (ctx: PublicContext) => Answer | Promise<Answer>;
}

export type Route = PersonRoute | PublicRoute;

type Compiled = Route & {
  pattern: RegExp;
  names: string[];
};

export class Router {
  private routes: Compiled[] = [];

  add(...routes: Route[]): this {
    for (const route of routes) {
      const names: string[] = [];
      const source = route.path
        .split("/")
        .map((segment) => {
          if (!segment.startsWith(":")) return segment.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
          names.push(segment.slice(1));
          return "([^/]+)";
        })
        .join("/");
      this.routes.push({ ...route, pattern: new RegExp(`^${source}$`), names });
    }
    return this;
  }

  /** The route for a path, or whether the path exists under another method. */
  match(method: string, path: string): { route: Route; params: Record<string, string> } | "wrong-method" | null {
    let pathKnown = false;
    for (const route of this.routes) {
      const m = route.pattern.exec(path);
      if (!m) continue;
      pathKnown = true;
      if (route.method !== method) continue;
      const params: Record<string, string> = {};
      route.names.forEach((name, i) => {
        params[name] = decodeURIComponent(m[i + 1]!);
      });
      return { route, params };
    }
    return pathKnown ? "wrong-method" : null;
  }
}
