// What the file routes share: the upload host, the objects on disk with their
// signed links, the clock, and where share and delivery addresses point.
import { createHash, randomBytes } from "node:crypto";
import type { FileLinks } from "../chat/files.js";
import type { Clock } from "../clock.js";
import type { Sealer } from "../keys.js";
import type { StorageHost } from "../storage/server.js";
import type { ObjectLinks, ObjectStore } from "./objects.js";

export interface FilesRuntime {
  storage: StorageHost;
  objects: ObjectStore;
  links: ObjectLinks;
  bucket: string;
  clock: Clock;
  sealer: Sealer;
  /** Links to files of chats, which Files lists too. */
  chatLinks: FileLinks;
  /** Where share pages live. */
  webAppOrigin: string;
  /** The API server's own origin, for delivery addresses; set once it listens. */
  apiOrigin(): string;
  /** How long a delivery address works. */
  deliverySeconds: number;
}

/** 43 characters of the URL-safe alphabet. */
export function newToken(): string {
  return randomBytes(32).toString("base64url");
}

export function tokenHash(token: string): string {
  return createHash("sha256").update(token).digest("hex");
}

export const TOKEN = /^[A-Za-z0-9_-]{43,128}$/;
export const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export function iso(ms: number): string {
  return new Date(ms).toISOString();
}

export const workspaceObject = (workspaceId: string, id: string) => `workspaces/${workspaceId}/${id}`;
export const personalObject = (ownerId: string, id: string) => `personal/${ownerId}/${id}`;
