// Remote MCP tool servers of a workspace. Connecting asks the server for its tools
// over MCP; read-only tools start on, every other tool off. Tokens are sealed and only
// their last four characters are shown.
import { randomUUID } from "node:crypto";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, notFound } from "../errors.js";
import type { ExtensionsRuntime } from "../extensions/runtime.js";
import { listServerTools, toolServerError, type ListedTool } from "../extensions/toolServers.js";
import { outsideAddress } from "../outside/address.js";
import type { Context, Route } from "../router.js";
import { object } from "./input.js";
import { mayChangeExtensions, readableWorkspace } from "./skills.js";

export interface ServerRow {
  id: string; workspace_id: string; name: string; url: string; enabled: number; token_sealed: string | null; last4: string | null;
  last_error: string | null; plugin_id: string | null; created_at: string;
}

interface ToolRow { server_id: string; name: string; description: string; read_only: number; enabled: number; position: number }

const MAX_SERVERS = 20;

export function serverView(db: Db, r: ServerRow) {
  const tools = db.prepare("SELECT * FROM tool_server_tools WHERE server_id = ? ORDER BY position").all(r.id) as ToolRow[];
  return {
    id: r.id, name: r.name, url: r.url, enabled: r.enabled === 1, last4: r.last4, last_error: r.last_error,
    tools: tools.map((t) => ({ name: t.name, description: t.description, read_only: t.read_only === 1, enabled: t.enabled === 1 })),
  };
}

/** Keeps the switches of tools that stay; new read-only tools start on, the rest off. */
function storeTools(db: Db, serverId: string, tools: ListedTool[]): void {
  const before = new Map((db.prepare("SELECT * FROM tool_server_tools WHERE server_id = ?").all(serverId) as ToolRow[]).map((t) => [t.name, t]));
  db.prepare("DELETE FROM tool_server_tools WHERE server_id = ?").run(serverId);
  const add = db.prepare("INSERT INTO tool_server_tools (server_id, name, description, read_only, enabled, position) VALUES (?, ?, ?, ?, ?, ?)");
  tools.forEach((t, i) => {
    const kept = before.get(t.name);
    // A tool that now says it may change things starts off again, whatever it was.
    const enabled = kept && (kept.read_only === 1) === t.read_only ? kept.enabled === 1 : t.read_only;
    add.run(serverId, t.name, t.description, t.read_only ? 1 : 0, enabled ? 1 : 0, i);
  });
}

export const checkServerName = (raw: unknown): string => {
  const name = typeof raw === "string" ? raw.trim() : "";
  if (name === "" || name.length > 24 || /[\u0000-\u001f\u007f]/.test(name)) throw badRequest("A server's name is 1 to 24 characters.");
  return name;
};

export function toolServerRoutes(runtime: ExtensionsRuntime): Route[] {
  function serverFor(db: Db, personId: string, id: string) {
    const row = db.prepare("SELECT * FROM tool_servers WHERE id = ?").get(id) as ServerRow | undefined;
    if (!row) throw notFound("We couldn't find that server.");
    const w = db.prepare("SELECT short_id FROM workspaces WHERE id = ?").get(row.workspace_id) as { short_id: string };
    try {
      return { row, s: readableWorkspace(db, personId, w.short_id) };
    } catch {
      throw notFound("We couldn't find that server.");
    }
  }
  const changed = (ctx: Pick<Context, "hub">, workspaceId: string) => ctx.hub.toWorkspace(workspaceId, { type: "mcp.changed", project_id: workspaceId });

  /** Asks the server for its tools and stores them, or stores why it failed. */
  async function ask(db: Db, row: ServerRow): Promise<string | null> {
    const token = row.token_sealed ? runtime.sealer.open(row.token_sealed) : null;
    try {
      const tools = await listServerTools(new URL(row.url), token, runtime.fetch);
      db.transaction(() => {
        storeTools(db, row.id, tools);
        db.prepare("UPDATE tool_servers SET last_error = NULL WHERE id = ?").run(row.id);
      })();
      return null;
    } catch (e) {
      const message = toolServerError(e, token);
      db.prepare("UPDATE tool_servers SET last_error = ? WHERE id = ?").run(message, row.id);
      return message;
    }
  }

  return [
    {
      method: "GET", path: "/projects/:project/mcp",
      handler: ({ db, person, params }) => {
        const s = readableWorkspace(db, person.id, params.project!);
        const rows = db.prepare("SELECT * FROM tool_servers WHERE workspace_id = ? ORDER BY created_at, name").all(s.workspace.id) as ServerRow[];
        return { body: { servers: rows.map((r) => serverView(db, r)) } };
      },
    },
    {
      method: "POST", path: "/projects/:project/mcp", secret: ["token"],
      handler: async (ctx) => {
        const { db, person, params, body } = ctx;
        const s = readableWorkspace(db, person.id, params.project!);
        mayChangeExtensions(s);
        const input = object(body);
        const name = checkServerName(input.name);
        const url = outsideAddress(input.url, runtime.trusted);
        const token = typeof input.token === "string" && input.token.trim() !== "" ? input.token.trim() : null;
        if (token && token.length > 4096) throw badRequest("A token is at most 4,096 characters.");
        const count = (db.prepare("SELECT COUNT(*) AS n FROM tool_servers WHERE workspace_id = ?").get(s.workspace.id) as { n: number }).n;
        if (count >= MAX_SERVERS) throw new ApiFailure(409, "server_limit", "A workspace connects up to 20 servers. Remove one first.");
        if (db.prepare("SELECT 1 FROM tool_servers WHERE workspace_id = ? AND name = ?").get(s.workspace.id, name)) {
          throw new ApiFailure(409, "server_exists", `There is already a server named ${name}. Choose another name.`);
        }
        // The server is asked first: one that cannot be used is not connected.
        let tools: ListedTool[];
        try {
          tools = await listServerTools(url, token, runtime.fetch);
        } catch (e) {
          throw new ApiFailure(400, "server_failed", "That server could not be used: " + toolServerError(e, token) + " Check the address and token.");
        }
        const id = randomUUID();
        db.transaction(() => {
          db.prepare(`INSERT INTO tool_servers (id, workspace_id, name, url, enabled, token_sealed, last4, created_by, created_at)
              VALUES (?, ?, ?, ?, 1, ?, ?, ?, ?)`)
            .run(id, s.workspace.id, name, url.href, token ? runtime.sealer.seal(token) : null, token ? token.slice(-4) : null, person.id, new Date().toISOString());
          storeTools(db, id, tools);
        })();
        changed(ctx, s.workspace.id);
        return { status: 201, body: { server: serverView(db, db.prepare("SELECT * FROM tool_servers WHERE id = ?").get(id) as ServerRow) } };
      },
    },
    {
      method: "POST", path: "/mcp/:server/refresh",
      handler: async (ctx) => {
        const { row, s } = serverFor(ctx.db, ctx.person.id, ctx.params.server!);
        mayChangeExtensions(s);
        const failure = await ask(ctx.db, row);
        changed(ctx, s.workspace.id);
        const now = ctx.db.prepare("SELECT * FROM tool_servers WHERE id = ?").get(row.id) as ServerRow;
        if (failure) throw new ApiFailure(502, "server_failed", "The server could not be asked: " + failure);
        return { body: { server: serverView(ctx.db, now) } };
      },
    },
    {
      method: "PATCH", path: "/mcp/:server",
      handler: (ctx) => {
        const { row, s } = serverFor(ctx.db, ctx.person.id, ctx.params.server!);
        mayChangeExtensions(s);
        const input = object(ctx.body);
        if (typeof input.enabled === "boolean") {
          ctx.db.prepare("UPDATE tool_servers SET enabled = ? WHERE id = ?").run(input.enabled ? 1 : 0, row.id);
        } else if (input.tools && typeof input.tools === "object" && !Array.isArray(input.tools)) {
          const entries = Object.entries(input.tools as Record<string, unknown>);
          if (entries.length === 0 || entries.length > 200 || entries.some(([, v]) => typeof v !== "boolean")) throw badRequest("tools maps tool names to true or false.");
          const set = ctx.db.prepare("UPDATE tool_server_tools SET enabled = ? WHERE server_id = ? AND name = ?");
          ctx.db.transaction(() => {
            for (const [name, on] of entries) if (set.run(on ? 1 : 0, row.id, name).changes === 0) throw notFound(`The server has no tool named ${name}.`);
          })();
        } else {
          throw badRequest("Send {enabled} or {tools: {name: true or false}}.");
        }
        changed(ctx, s.workspace.id);
        return { body: { server: serverView(ctx.db, ctx.db.prepare("SELECT * FROM tool_servers WHERE id = ?").get(row.id) as ServerRow) } };
      },
    },
    {
      method: "DELETE", path: "/mcp/:server",
      handler: (ctx) => {
        const { row, s } = serverFor(ctx.db, ctx.person.id, ctx.params.server!);
        mayChangeExtensions(s);
        ctx.db.prepare("DELETE FROM tool_servers WHERE id = ?").run(row.id);
        changed(ctx, s.workspace.id);
        return {};
      },
    },
  ];
}

/** Connects a plugin's server without refusing it when it fails: the failure is kept as its last error. */
export async function connectPluginServer(db: Db, runtime: ExtensionsRuntime, input: { workspaceId: string; pluginId: string; name: string; url: string; token: string | null; by: string }): Promise<void> {
  const id = randomUUID();
  db.prepare(`INSERT INTO tool_servers (id, workspace_id, name, url, enabled, token_sealed, last4, plugin_id, created_by, created_at)
      VALUES (?, ?, ?, ?, 1, ?, ?, ?, ?, ?)`)
    .run(id, input.workspaceId, input.name, input.url, input.token ? runtime.sealer.seal(input.token) : null, input.token ? input.token.slice(-4) : null,
      input.pluginId, input.by, new Date().toISOString());
  try {
    outsideAddress(input.url, runtime.trusted);
    const tools = await listServerTools(new URL(input.url), input.token, runtime.fetch);
    // Removed or reinstalled meanwhile: nothing to store.
    if (db.open && db.prepare("SELECT 1 FROM tool_servers WHERE id = ?").get(id)) storeTools(db, id, tools);
  } catch (e) {
    const message = e instanceof ApiFailure ? e.message : toolServerError(e, input.token);
    if (db.open) db.prepare("UPDATE tool_servers SET last_error = ? WHERE id = ?").run(message, id);
  }
}
