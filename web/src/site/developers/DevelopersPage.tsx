import { BookOpen, FileCode2, Plug } from "lucide-react";
import { apiOrigin } from "../../app/api/index.js";
import { SitePage } from "../chrome/SitePage.js";
import "./developers.css";

/** Personal tokens begin with the product word's short form and "_"; the rest is the service's secret. */
export const TOKEN_PREFIX = "vor_";
const EXAMPLE_TOKEN = TOKEN_PREFIX + "paste-your-token-here";

/** The reference addresses the page links to, all on the service's API origin. */
export function developerLinks(origin: string = apiOrigin) {
  const at = (path: string) => new URL(path, origin).href;
  return {
    reference: at("/"),
    yaml: at("/openapi.yaml"),
    json: at("/openapi.json"),
    plans: at("/api/v1/plans"),
    mcp: at("/mcp"),
    me: at("/api/v1/me"),
    projects: at("/api/v1/projects"),
  };
}

const READ_TOOLS = [
  "list_projects", "list_spaces", "get_space", "my_tasks", "list_tasks", "get_task", "list_people",
  "list_chats", "read_chat", "list_files", "read_file", "list_meetings", "get_meeting_notes",
];
const CHANGE_TOOLS = ["create_space", "update_space", "move_task_to_space", "create_task", "update_task", "edit_file", "comment_on_task", "send_message"];

function ToolList({ tools }: { tools: string[] }) {
  return (
    <ul className="bare-list flex wrap gap-2">
      {tools.map((tool) => (
        <li key={tool}>
          <code className="site-inline-code bg-subtle break-anywhere">{tool}</code>
        </li>
      ))}
    </ul>
  );
}

export function DevelopersPage() {
  const links = developerLinks();
  const firstCall = [
    `export VORPIN_TOKEN="${EXAMPLE_TOKEN}"`,
    "",
    `curl -H "Authorization: Bearer $VORPIN_TOKEN" ${links.me}`,
    `curl -H "Authorization: Bearer $VORPIN_TOKEN" ${links.projects}`,
  ].join("\n");
  const settingsFile = JSON.stringify(
    { mcpServers: { vorpin: { url: links.mcp, headers: { Authorization: "Bearer " + EXAMPLE_TOKEN } } } },
    null,
    2,
  );
  const selfTest = [
    `curl -X POST ${links.mcp} \\`,
    `  -H "Authorization: Bearer $VORPIN_TOKEN" \\`,
    `  -H "Content-Type: application/json" \\`,
    `  -d '{"jsonrpc": "2.0", "id": 1, "method": "tools/list"}'`,
  ].join("\n");

  return (
    <SitePage
      title="Developers · Vorpin"
      description="Connect an AI app or a script to Vorpin: personal API tokens, the MCP server, workspace and Space scoping, webhooks and request limits."
    >
      <section className="site-hero site-column full-width border-box">
        <p className="site-eyebrow text-vor text-13 bold">Developers</p>
        <h1 className="site-title flush">Connect your AI to Vorpin</h1>
        <p className="site-lead quiet text-18">
          Let an AI app or your own script read your tasks, chats, files and meeting notes, and, if you allow it, add tasks and send messages. It works
          as you, with exactly your permissions, and you can stop it at any moment.
        </p>
        <p className="developer-note rounded-lg bg-agent-tint ink">
          API and MCP actions follow each workspace’s plan: Free covers up to 3 people, Basic up to 5 and Pro up to 25; Enterprise (26 and more) is by
          agreement. Monthly credits are 100 on Free, 500 on Basic and 5,000 on Pro. Read the current prices from <a href={links.plans}>the plans API</a>.
        </p>
      </section>

      <section className="site-column full-width border-box" aria-label="Reference">
        <ul className="bare-list developer-cards grid gap-4">
          <li>
            <a className="developer-card stack gap-2 full-height no-underline card site-card border-box" href={links.reference}>
              <BookOpen size={22} aria-hidden />
              <strong className="text-18">API reference</strong>
              <span className="quiet text-14">Every route, with its fields and answers.</span>
            </a>
          </li>
          <li>
            <a className="developer-card stack gap-2 full-height no-underline card site-card border-box" href="#mcp">
              <Plug size={22} aria-hidden />
              <strong className="text-18">MCP setup</strong>
              <span className="quiet text-14">Add Vorpin to an AI app in a minute.</span>
            </a>
          </li>
          <li>
            <a className="developer-card stack gap-2 full-height no-underline card site-card border-box" href={links.yaml}>
              <FileCode2 size={22} aria-hidden />
              <strong className="text-18">OpenAPI spec</strong>
              <span className="quiet text-14">Version 3.2.1, as YAML or JSON, for your own tools.</span>
            </a>
          </li>
        </ul>
        <p className="developer-documents flex wrap break-anywhere">
          <a href={links.yaml}>{links.yaml}</a>
          <a href={links.json}>{links.json}</a>
        </p>
      </section>

      <div className="site-column full-width border-box developer-sections">
        <section>
          <h2 className="site-section-title">What it can read and change</h2>
          <p>A token reads, as you:</p>
          <ul>
            <li>workspaces and their people;</li>
            <li>tasks with their comments and history, and your tasks across workspaces;</li>
            <li>the chats you are in and their messages;</li>
            <li>items of the Files page and the text of text files;</li>
            <li>meetings and their notes.</li>
          </ul>
          <p>A read-and-change token can also add, edit and move tasks, comment on tasks, send chat messages and replace the text of a text file.</p>
          <p>
            No token ever reaches your account, billing, AI keys, other tokens or staff tools, and no token can delete anything.
          </p>
        </section>

        <section>
          <h2 className="site-section-title">Make a token, and stop one</h2>
          <p>
            Open your account and choose the API tab. Give the token a name, choose which workspaces it may reach, whether it only reads or also
            changes, and how long it lives: 30 days, 90 days, a year or until you stop it.
          </p>
          <p>
            The token is shown once. Vorpin keeps only a fingerprint of it, so copy it somewhere safe. Stopping a token works at once. You can have up
            to 20 live tokens.
          </p>
        </section>

        <section>
          <h2 className="site-section-title">A first call that only reads</h2>
          <p>
            Put the token into the environment variable <code className="site-inline-code bg-subtle break-anywhere">VORPIN_TOKEN</code>, then ask who you are and which
            workspaces you have:
          </p>
          <pre className="site-code rounded-lg" tabIndex={0}>{firstCall}</pre>
        </section>

        <section id="mcp">
          <h2 className="site-section-title">MCP setup: connect an AI app</h2>
          <p>
            The MCP server lives at <code className="site-inline-code bg-subtle break-anywhere">{links.mcp}</code>. It takes JSON-RPC 2.0 over plain HTTP POST and answers with
            JSON, without an event stream.
          </p>
          <h3>Apps that sign in to MCP servers</h3>
          <p>
            Give the app the address and nothing else. It signs in with OAuth 2.1 and PKCE and registers itself, as the MCP authorisation standard
            describes. You choose read-only or read-and-change, and the app then shows under your account’s connected apps, where you can disconnect
            it. Its access lasts an hour at a time and renews itself.
          </p>
          <h3>Other apps: a token in a header</h3>
          <p>Send a token in the Authorization header with the word Bearer. In a settings file, that looks like this:</p>
          <pre className="site-code rounded-lg" tabIndex={0}>{settingsFile}</pre>
          <p>Check the connection by listing the tools:</p>
          <pre className="site-code rounded-lg" tabIndex={0}>{selfTest}</pre>
          <h3>Tools that read</h3>
          <ToolList tools={READ_TOOLS} />
          <h3>Tools that change</h3>
          <ToolList tools={CHANGE_TOOLS} />
          <p>
            The changing tools come only with a read-and-change token; a read-only token gets the reading tools. MCP always uses POST, the one place
            where a read-only token sends POST requests.
          </p>
        </section>

        <section>
          <h2 className="site-section-title">Workspace access and Spaces</h2>
          <p>
            A token acts as the person who made it, with exactly their permissions. It may be limited to one workspace, and a workspace-limited token
            cannot reach another workspace, not even through a direct link. The Main area and each Space are checked separately: a token sees a Space
            only when you do.
          </p>
        </section>

        <section>
          <h2 className="site-section-title">Webhooks</h2>
          <p>
            Subscribe through the API to changes of tasks, messages, files, meetings and Spaces. Notifications are signed, queued and retried, and carry
            resource ids only: fetch what you need with your token.
          </p>
        </section>

        <section>
          <h2 className="site-section-title">Request limits</h2>
          <ul>
            <li>120 requests a minute per token, of which at most 60 writes.</li>
            <li>600 requests a minute per person, across all their tokens.</li>
            <li>MCP batches count message by message, with at most 20 in a batch.</li>
            <li>
              A 429 answer means: wait for the <code className="site-inline-code bg-subtle break-anywhere">Retry-After</code> interval, then try again.
            </li>
          </ul>
        </section>
      </div>
    </SitePage>
  );
}
