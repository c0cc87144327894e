// Tool servers are remote MCP servers reached over the streamable HTTP transport.
// The service asks a server for its tools when it is connected and when asked again;
// a tool counts as read-only only when the server says so.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

export interface ListedTool {
  name: string;
  description: string;
  read_only: boolean;
}

type FetchLike = (input: string | URL | Request, init?: RequestInit) => Promise<Response>;

const MAX_TOOLS = 200;
const MAX_PAGES = 20;

/** What went wrong, as a short sentence that never repeats the token. */
export function toolServerError(error: unknown, token: string | null): string {
  const raw = error instanceof Error ? error.message : String(error);
  let text = /EADDRNOTPUBLIC|private address/.test(raw)
    ? "The address leads to a private network."
    : /\b401\b|unauthori[sz]ed/i.test(raw)
      ? "The server refused the token (401)."
      : /\b403\b/.test(raw)
        ? "The server refused access (403)."
        : /\b404\b/.test(raw)
          ? "The server has no MCP endpoint at that address (404)."
          : /timed? ?out|timeout/i.test(raw)
            ? "The server did not answer in time."
            : /ECONNREFUSED|ENOTFOUND|EAI_AGAIN|fetch failed|ECONNRESET|socket/i.test(raw)
              ? "The server could not be reached."
              : raw.replace(/\s+/g, " ").slice(0, 200) || "The server could not be reached.";
  if (token) text = text.split(token).join("…");
  return text;
}

/** The server's tools, asked over MCP. Throws when the server cannot be used. */
export async function listServerTools(url: URL, token: string | null, fetchImpl: FetchLike, timeoutMs = 15_000): Promise<ListedTool[]> {
  const client = new Client({ name: "vorpin", version: "1.0.0" });
  const transport = new StreamableHTTPClientTransport(url, {
    fetch: fetchImpl,
    requestInit: token ? { headers: { Authorization: `Bearer ${token}` } } : {},
    reconnectionOptions: { maxRetries: 0, initialReconnectionDelay: 1000, maxReconnectionDelay: 1000, reconnectionDelayGrowFactor: 1 },
  });
  try {
    await client.connect(transport, { timeout: timeoutMs });
    const tools: ListedTool[] = [];
    let cursor: string | undefined;
    for (let page = 0; page < MAX_PAGES && tools.length < MAX_TOOLS; page++) {
      const answer = await client.listTools(cursor ? { cursor } : undefined, { timeout: timeoutMs });
      for (const t of answer.tools) {
        if (typeof t.name !== "string" || t.name === "" || tools.some((x) => x.name === t.name)) continue;
        tools.push({
          name: t.name.slice(0, 128),
          description: typeof t.description === "string" ? t.description.slice(0, 1000) : "",
          read_only: t.annotations?.readOnlyHint === true,
        });
      }
      cursor = answer.nextCursor;
      if (!cursor) break;
    }
    return tools.slice(0, MAX_TOOLS);
  } finally {
    await client.close().catch(() => {});
  }
}
