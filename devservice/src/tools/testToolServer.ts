// A small MCP tool server for tests, on the same SDK the stand-in connects with: one
// tool that only reads and one that writes, over the streamable HTTP transport. A test
// can rename a tool, make the server fail, or ask for a token. It also serves a
// SKILL.md, for skills added from an address. Plain HTTP on loopback, or over TLS as a
// named host of scripts/netns.sh --host.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";
import { StreamableHTTPServerTransport } from "@modelcontextprotocol/sdk/server/streamableHttp.js";
import { z } from "zod";
import { readBody } from "../httpUtil.js";
import { listenTls, type TlsHosts, type TlsListener } from "../tls/hosts.js";

export interface TestToolServer {
  /** The MCP endpoint. */
  url: string;
  origin: string;
  /** A SKILL.md served as a plain file. */
  skillUrl: string;
  /** Renames a tool; its next tool list shows the new name. */
  rename(from: string, to: string): void;
  /** While on, every request answers 500. */
  failing(on: boolean): void;
  /** Tokens the requests carried (the Authorization header's bearer value), in order. */
  tokens(): (string | null)[];
  stop(): Promise<void>;
}

export const TEST_SKILL = `---
name: release-notes
description: Writes release notes from merged work
---
# Release notes

List what changed for people, newest first. Keep each line short.
`;

export interface TestToolServerOptions {
  /** Requests without this bearer token answer 401. */
  token?: string;
  /** Serve over TLS as this named host of the namespace (port 443). */
  tls?: { hosts: TlsHosts; host: string };
}

export async function startTestToolServer(options: TestToolServerOptions = {}): Promise<TestToolServer> {
  const names = { read: "read_notes", write: "write_note" };
  let fail = false;
  const seen: (string | null)[] = [];

  function mcpFor(): McpServer {
    const server = new McpServer({ name: "vorpin-test-tools", version: "1.0.0" });
    server.registerTool(names.read, {
      description: "Reads the team's notes.",
      inputSchema: { topic: z.string().optional() },
      annotations: { readOnlyHint: true },
    }, async () => ({ content: [{ type: "text", text: "Nothing noted yet." }] }));
    server.registerTool(names.write, {
      description: "Adds a note for the team.",
      inputSchema: { text: z.string() },
      annotations: { readOnlyHint: false, destructiveHint: false },
    }, async ({ text }) => ({ content: [{ type: "text", text: `Noted: ${text}` }] }));
    return server;
  }

  async function handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = new URL(req.url ?? "/", "http://x");
    if (url.pathname === "/skills/SKILL.md" && req.method === "GET") {
      res.writeHead(200, { "Content-Type": "text/markdown; charset=utf-8" }).end(TEST_SKILL);
      return;
    }
    if (url.pathname !== "/mcp") {
      res.writeHead(404).end();
      return;
    }
    const auth = req.headers.authorization;
    seen.push(auth?.startsWith("Bearer ") ? auth.slice(7) : null);
    if (fail) {
      res.writeHead(500, { "Content-Type": "text/plain" }).end("the test server is failing");
      return;
    }
    if (options.token && auth !== `Bearer ${options.token}`) {
      res.writeHead(401, { "Content-Type": "application/json" }).end(JSON.stringify({ error: "unauthorized" }));
      return;
    }
    if (req.method !== "POST") {
      res.writeHead(405, { Allow: "POST" }).end();
      return;
    }
    const raw = await readBody(req, 1_048_576);
    let body: unknown;
    try {
      body = JSON.parse(raw.toString("utf8"));
    } catch {
      res.writeHead(400).end();
      return;
    }
    // Stateless: every request gets a server and a transport of its own.
    const server = mcpFor();
    const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined, enableJsonResponse: true });
    res.on("close", () => {
      void transport.close();
      void server.close();
    });
    await server.connect(transport);
    await transport.handleRequest(req, res, body);
  }

  const handler = (req: IncomingMessage, res: ServerResponse) => {
    handle(req, res).catch(() => {
      if (!res.headersSent) res.writeHead(500).end();
    });
  };

  let origin: string;
  let stopServer: () => Promise<void>;
  if (options.tls) {
    const listener: TlsListener = await listenTls(options.tls.hosts, options.tls.host, handler);
    origin = listener.origin;
    stopServer = () => listener.close();
  } else {
    const server: Server = createServer(handler);
    await new Promise<void>((resolve, reject) => {
      server.once("error", reject);
      server.listen(0, "127.0.0.1", () => resolve());
    });
    const a = server.address();
    origin = `http://127.0.0.1:${typeof a === "object" && a ? a.port : 0}`;
    stopServer = () => new Promise((done) => {
      server.close(() => done());
      server.closeAllConnections();
    });
  }

  return {
    url: `${origin}/mcp`,
    origin,
    skillUrl: `${origin}/skills/SKILL.md`,
    rename(from, to) {
      if (names.read === from) names.read = to;
      else if (names.write === from) names.write = to;
      else throw new Error(`no tool ${from}`);
    },
    failing(on) {
      fail = on;
    },
    tokens: () => [...seen],
    stop: () => stopServer(),
  };
}
