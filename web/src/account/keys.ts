// The person's AI keys as the service lists them: never the key itself.
import { apiDelete, apiPost, apiRequest } from "../app/api/index.js";
import type { AiProvider } from "./aiProviders.js";

export interface AiKey {
  id: string;
  provider: AiProvider;
  last4: string;
  /** How many agents run on it. */
  agents: number;
  base_url: string | null;
}

export const listKeys = () => apiRequest<{ keys: AiKey[] }>("/keys");

/** The one request that carries a key's text; the service tests it before keeping it. */
export function addKey(provider: AiProvider, key: string, baseUrl: string): Promise<{ key: AiKey }> {
  return apiPost<{ key: AiKey }>("/keys", { provider, key, ...(provider === "other" ? { base_url: baseUrl.trim() } : {}) });
}

export const removeKey = (id: string) => apiDelete(`/keys/${encodeURIComponent(id)}`);
