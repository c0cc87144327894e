import type { Db } from "./db.js";
import type { Person } from "./identity.js";

export interface Context {
  db: Db;
  person: Person;
  params: Record<string, string>;
  query: URLSearchParams;
  body: unknown;
  timeZone: string | null;
}

/** No body means 204. */
export interface Answer {
  status?: number;
  body?: unknown;
}

export interface Route {
  method: string;
  /** Path under the API base, with ":name" segments. */
  path: string;
  handler: (ctx: Context) => Answer | Promise<Answer>;
}

interface Compiled extends Route {
  pattern: RegExp;
  names: string[];
}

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
