// The AI providers a person can bring a key from, in the order they are offered.

export type AiProvider = "anthropic" | "openai" | "google" | "other";

export interface AiProviderInfo {
  key: AiProvider;
  label: string;
  /** The example shown in the key field. */
  example: string;
  /** Where a key is made, named by the site's role. */
  where: string;
  /** The site's address, a build setting; none for another provider. */
  site: string | null;
}

function setting(value: unknown): string | null {
  return typeof value === "string" && /^https:\/\//.test(value.trim()) ? value.trim() : null;
}

export const aiProviders: readonly AiProviderInfo[] = [
  { key: "anthropic", label: "Anthropic", example: "sk-ant-…", where: "the Anthropic console, then Settings, then API keys", site: setting(import.meta.env.VITE_ANTHROPIC_KEYS_URL) },
  { key: "openai", label: "OpenAI", example: "sk-…", where: "the OpenAI platform site, then API keys", site: setting(import.meta.env.VITE_OPENAI_KEYS_URL) },
  { key: "google", label: "Google", example: "AIza…", where: "Google's AI studio site, then Get API key", site: setting(import.meta.env.VITE_GOOGLE_KEYS_URL) },
  {
    key: "other",
    label: "Another",
    example: "your provider's key",
    where: "your provider's dashboard. It has to speak the OpenAI way, at an address you can give us",
    site: null,
  },
];

/** The provider's label, or the key itself when it is not one of ours. */
export function aiProviderLabel(key: string | null | undefined): string {
  return aiProviders.find((p) => p.key === key)?.label ?? key ?? "";
}

export function aiProvider(key: AiProvider): AiProviderInfo {
  return aiProviders.find((p) => p.key === key)!;
}

/** A key can be saved from 8 characters on. */
export const MIN_KEY_LENGTH = 8;
export const OTHER_ADDRESS_EXAMPLE = "https://llm.example.com/v1";
