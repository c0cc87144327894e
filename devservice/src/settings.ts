import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

export interface Settings {
  /** Firebase project of the Auth emulator; only demo-* projects, which never reach real servers. */
  projectId: string;
  /** The emulator accepts any key; the web client's build needs one all the same. */
  webApiKey: string;
  port: number;
  controlPort: number;
  authPort: number;
  allowedOrigins: string[];
  tokenCacheMs: number;
  maxBodyBytes: number;
  requestLogLimit: number;
  /** Where the web client is served; sign-in links may lead there (and to the allowed origins). */
  webAppOrigin: string;
  /** The push server key pair; null keeps it under the data folder, made at first start. */
  pushKeyFile: string | null;
  /** The storage service's upload host the shell is built for; served over TLS inside netns.sh --host. */
  storageHost: string;
  storageBucket: string;
  /** Outside such a namespace the storage host is plain HTTP on 127.0.0.1 at this port (0 picks one). */
  storagePort: number;
  /** The media room's key and the secret its join tokens are signed with. */
  mediaKey: string;
  mediaSecret: string;
  /** The media room's port on 127.0.0.1 (0 picks one; join grants carry its address). */
  mediaPort: number;
}

export const configDir = fileURLToPath(new URL("../config/", import.meta.url));
export const defaultSettingsFile = configDir + "settings.json";
export const defaultSeedFile = configDir + "seed.json";

function port(value: unknown, name: string): number {
  if (typeof value !== "number" || !Number.isInteger(value) || value < 0 || value > 65535) {
    throw new Error(`setting ${name} must be a port number (0 picks a free one)`);
  }
  return value;
}

function positive(value: unknown, name: string): number {
  if (typeof value !== "number" || !Number.isInteger(value) || value < 0) {
    throw new Error(`setting ${name} must be a whole number`);
  }
  return value;
}

function hostName(value: unknown, name: string): string {
  if (typeof value !== "string" || !/^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$/.test(value)) {
    throw new Error(`setting ${name} must be a lower-case name of letters, digits, "." and "-"`);
  }
  return value;
}

function secretText(value: unknown, name: string, min: number): string {
  if (typeof value !== "string" || value.length < min) throw new Error(`setting ${name} must be text of at least ${min} characters`);
  return value;
}

export function checkSettings(raw: Record<string, unknown>): Settings {
  const projectId = raw.projectId;
  if (typeof projectId !== "string" || !/^demo-[a-z0-9-]{1,40}$/.test(projectId)) {
    throw new Error('setting projectId must be a demo project id ("demo-" and lower-case letters, digits or "-")');
  }
  const webApiKey = raw.webApiKey;
  if (typeof webApiKey !== "string" || webApiKey === "") throw new Error("setting webApiKey is missing");
  const origins = raw.allowedOrigins;
  if (!Array.isArray(origins) || !origins.every((o) => typeof o === "string")) {
    throw new Error("setting allowedOrigins must be a list of origins");
  }
  const webAppOrigin = raw.webAppOrigin ?? "http://127.0.0.1:5173";
  if (typeof webAppOrigin !== "string" || !/^https?:\/\/[^/?#]+$/.test(webAppOrigin)) {
    throw new Error("setting webAppOrigin must be an http or https origin without a path");
  }
  const pushKeyFile = raw.pushKeyFile ?? null;
  if (pushKeyFile !== null && (typeof pushKeyFile !== "string" || pushKeyFile === "")) {
    throw new Error("setting pushKeyFile must be a file name or null");
  }
  return {
    projectId,
    webApiKey,
    port: port(raw.port, "port"),
    controlPort: port(raw.controlPort, "controlPort"),
    authPort: port(raw.authPort, "authPort"),
    allowedOrigins: origins as string[],
    tokenCacheMs: positive(raw.tokenCacheMs, "tokenCacheMs"),
    maxBodyBytes: positive(raw.maxBodyBytes, "maxBodyBytes"),
    requestLogLimit: positive(raw.requestLogLimit, "requestLogLimit"),
    webAppOrigin,
    pushKeyFile: pushKeyFile as string | null,
    storageHost: hostName(raw.storageHost ?? "storage.googleapis.com", "storageHost"),
    storageBucket: hostName(raw.storageBucket ?? "vorpin-dev-uploads", "storageBucket"),
    storagePort: port(raw.storagePort ?? 0, "storagePort"),
    mediaKey: secretText(raw.mediaKey, "mediaKey", 1),
    mediaSecret: secretText(raw.mediaSecret, "mediaSecret", 32),
    mediaPort: port(raw.mediaPort ?? 0, "mediaPort"),
  };
}

/** The settings file, with the given values laid over it. */
export function loadSettings(file = defaultSettingsFile, overrides: Partial<Settings> = {}): Settings {
  const base = JSON.parse(readFileSync(file, "utf8")) as Record<string, unknown>;
  const merged: Record<string, unknown> = { ...base };
  for (const [k, v] of Object.entries(overrides)) if (v !== undefined) merged[k] = v;
  return checkSettings(merged);
}
