// What the service answers for skills, tool servers, plugins and connectors.

export interface Skill {
  id: string;
  name: string;
  description: string;
  enabled: boolean;
  source: "paste" | "file" | "plugin" | "url";
  file_count: number;
}

export interface SkillDetail {
  name: string;
  body: string;
  files: Record<string, string>;
}

export interface Tool {
  name: string;
  description: string;
  read_only: boolean;
  enabled: boolean;
}

export interface ToolServer {
  id: string;
  name: string;
  url: string;
  enabled: boolean;
  last4: string | null;
  last_error: string | null;
  tools: Tool[];
}

export interface PluginManifest {
  skills: { name: string; description: string; body: string; files?: Record<string, string> }[];
  mcp_servers: { name: string; url: string; needs_token: boolean }[];
  connectors: string[];
}

export interface ListedPlugin {
  id: string;
  slug: string;
  name: string;
  tagline: string;
  price_cents: number;
  publisher_name: string;
  skills: number;
  servers: number;
  connectors: number;
  installs: number;
}

export interface WorkspacePlugins {
  installed: { plugin_id: string; slug: string; name: string; version: string; latest: string }[];
  bought: string[];
}

export interface PluginDetail {
  plugin: {
    slug: string;
    name: string;
    tagline: string;
    description: string;
    version: string;
    price_cents: number;
    publisher_name: string;
    status: string;
    review_note: string | null;
    mine: boolean;
  };
  adds: {
    skills: { name: string; description: string; files: number }[];
    servers: { name: string; url: string; note: string | null; needs_token: boolean }[];
    connectors: string[];
  };
  manifest: PluginManifest | null;
}

export interface MyPlugins {
  plugins: { id: string; slug: string; name: string; version: string; status: string; review_note: string | null }[];
  ledger: { sales: number; owed_cents: number; paid_cents: number };
}

export type ConnectorKind = "github" | "gitlab" | "figma" | "google_drive" | "microsoft_files" | "slack" | "discord";

export interface Connector {
  id: string;
  kind: ConnectorKind;
  enabled: boolean;
  account: string | null;
  last4: string | null;
  installation_id: string | null;
  allow_writes: boolean;
  last_error: string | null;
  signed_in_by: string | null;
  settings: { folder?: { name: string }; events?: string[] };
}

export interface ConnectorsAnswer {
  connectors: Connector[];
  drive_robot: string | null;
  github_app: boolean;
}

export const connectorLabels: Record<ConnectorKind, string> = {
  github: "GitHub",
  gitlab: "GitLab",
  figma: "Figma",
  google_drive: "Google Drive",
  microsoft_files: "OneDrive and SharePoint",
  slack: "Slack",
  discord: "Discord",
};

export const updateEvents = [
  { key: "tasks_new", label: "New tasks" },
  { key: "tasks_done", label: "Finished tasks" },
  { key: "meetings", label: "Meetings scheduled or started" },
  { key: "people", label: "New people on the workspace" },
] as const;

/** The window event that reloads the person's own plugins. */
export const PLUGINS_MINE_EVENT = "plugins-mine";
