// Personal API tokens and connected apps, and the texts the tab builds from them.
import { apiOrigin } from "../../app/api/index.js";

export interface ApiToken {
  id: string;
  name: string;
  last4: string;
  can_change: boolean;
  project_id: string | null;
  created_at: string;
  last_used_at: string | null;
  expires_at: string | null;
}

export interface ConnectedApp {
  id: string;
  name: string;
  can_change: boolean;
  project_id: string | null;
  created_at: string;
  last_used_at: string | null;
}

export const tokenLifetimes = [
  { days: 30, label: "30 days" },
  { days: 90, label: "90 days" },
  { days: 365, label: "A year" },
  { days: null, label: "Until I stop it" },
] as const;

export const MCP_ADDRESS = apiOrigin + "/mcp";
export const TOKEN_PLACEHOLDER = "YOUR_TOKEN";

export const shortDate = (iso: string) =>
  new Date(iso).toLocaleDateString("en-GB", { day: "numeric", month: "short", year: "numeric" });

export function claudeCommand(token: string): string {
  return `claude mcp add --transport http vorpin ${MCP_ADDRESS} --header "Authorization: Bearer ${token}"`;
}

export function cursorConfig(token: string): string {
  return JSON.stringify({ mcpServers: { vorpin: { url: MCP_ADDRESS, headers: { Authorization: "Bearer " + token } } } }, null, 2);
}

export function curlCommand(token: string): string {
  return `curl -H "Authorization: Bearer ${token}" ${apiOrigin}/api/v1/projects`;
}

/** "Reads and changes" or "Only reads", then the workspace. */
export function accessText(canChange: boolean, projectId: string | null, names: Map<string, string>): string {
  const where = projectId === null ? "All permitted workspaces" : (names.get(projectId) ?? "Selected workspace");
  return (canChange ? "Reads and changes" : "Only reads") + ". " + where;
}

export const lastUseText = (at: string | null) => (at ? "Last used " + shortDate(at) + "." : "Not used yet.");
