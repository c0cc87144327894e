// Public links, opened without signing in: the token in the body (never in an
// address the service logs) resolves to the shared file or folder, or to something
// inside a shared folder that is not restricted, while the link is neither revoked
// nor expired.
import type { Db } from "../db.js";
import { ApiFailure, badRequest } from "../errors.js";
import { AccessIndex, folderItem, type FolderRow, type Item } from "../files/access.js";
import { makeDelivery, readRenewal, readTransport } from "../files/deliveries.js";
import { fileItem, type AttachmentRow } from "../files/library.js";
import { TOKEN, tokenHash, UUID, type FilesRuntime } from "../files/runtime.js";
import type { PublicRoute } from "../router.js";
import { object } from "./input.js";
import { resourceBody, type LinkRow, type Located } from "./sharing.js";
import { standing, type WorkspaceRow } from "../access.js";

const unavailable = () => new ApiFailure(404, "share_unavailable", "This shared link is unavailable. It may have expired or been revoked.");

function optionalId(value: unknown, name: string): string | null {
  if (value === undefined || value === null) return null;
  if (typeof value !== "string" || !UUID.test(value)) throw badRequest(`${name} is an id, or null.`);
  return value.toLowerCase();
}

/** What a live link lets a visitor open, or a refusal that says nothing more. */
function resolveLink(db: Db, rt: FilesRuntime, input: Record<string, unknown>): { link: LinkRow; at: Located; root: Item } {
  const token = input.token;
  if (typeof token !== "string" || !TOKEN.test(token)) throw unavailable();
  const link = db.prepare("SELECT * FROM share_links WHERE token_hash = ?").get(tokenHash(token)) as LinkRow | undefined;
  if (!link || link.revoked_at || Date.parse(link.expires_at) <= rt.clock.now()) throw unavailable();
  const workspace = db.prepare("SELECT * FROM workspaces WHERE id = ?").get(link.workspace_id) as WorkspaceRow;
  const index = new AccessIndex(db, standing(db, link.created_by, workspace), link.created_by);
  const fileId = optionalId(input.file_id, "file_id");
  const folderId = optionalId(input.folder_id, "folder_id");
  const file = (id: string) => db.prepare("SELECT * FROM attachments WHERE id = ? AND workspace_id = ? AND state = 'ready' AND library = 1")
    .get(id, workspace.id) as AttachmentRow | undefined;
  let root: Item;
  let rootName: string;
  if (link.kind === "file") {
    const f = file(link.resource_id);
    if (!f) throw unavailable();
    root = fileItem(f);
    rootName = f.name;
  } else {
    const f = index.folders.get(link.resource_id);
    if (!f) throw unavailable();
    root = folderItem(f);
    rootName = f.name;
  }
  if (index.restrictedAnywhere(root) || index.level(root) === null) throw unavailable();
  let at: Located = { index, item: root, name: rootName, level: "view", file: link.kind === "file" ? file(root.id)! : null, folder: index.folders.get(root.id) ?? null };
  if (link.kind === "folder" && (fileId ?? folderId) !== null) {
    const inside = (item: Item) => item.id !== root.id && index.parents(item.folder_id).some((p) => p.id === root.id);
    if (fileId !== null) {
      const f = file(fileId);
      if (!f || !inside(fileItem(f)) || index.restrictedAnywhere(fileItem(f))) throw unavailable();
      at = { index, item: fileItem(f), name: f.name, level: "view", file: f, folder: null };
    } else {
      const f: FolderRow | undefined = index.folders.get(folderId!);
      if (!f || !inside(folderItem(f)) || index.restrictedAnywhere(folderItem(f))) throw unavailable();
      at = { index, item: folderItem(f), name: f.name, level: "view", file: null, folder: f };
    }
  } else if (link.kind === "file" && fileId !== null && fileId !== root.id) {
    throw unavailable();
  }
  return { link, at, root };
}

export function publicShareRoutes(rt: FilesRuntime): PublicRoute[] {
  return [
    {
      method: "POST", path: "/public-shares/resolve", public: true, secret: ["token"],
      handler: ({ db, body }) => {
        const input = object(body);
        const offset = input.offset === undefined || input.offset === null ? 0 : input.offset;
        if (typeof offset !== "number" || !Number.isInteger(offset) || offset < 0) throw badRequest("offset is a whole number.");
        const { link, at, root } = resolveLink(db, rt, input);
        const ancestors = at.item.id === root.id ? [] : [
          ...at.index.parents(at.item.folder_id).filter((f) => f.id === root.id || at.index.parents(f.parent_id).some((p) => p.id === root.id)).reverse(),
        ];
        return {
          body: {
            ...resourceBody(db, rt, at, offset, (child) => !at.index.restrictedAnywhere(child)),
            expires_at: link.expires_at,
            root_id: root.id,
            ancestors: ancestors.map((f) => ({ id: f.id, name: f.name })),
            can_share_public: false,
          },
        };
      },
    },
    {
      method: "POST", path: "/public-shares/delivery", public: true, secret: ["token"],
      handler: ({ db, body }) => {
        const input = object(body);
        const transport = readTransport(input.transport);
        const renewal = readRenewal(input.renewal_id);
        const { link, at } = resolveLink(db, rt, input);
        if (!at.file) throw unavailable();
        const made = makeDelivery(db, rt, {
          source: "workspace", fileId: at.file.id, personId: null, linkId: link.id, name: at.file.name, mime: at.file.mime, bytes: at.file.bytes,
        }, transport, renewal);
        return { body: { delivery: made.body, ...made.body }, headers: made.cookie ? { "Set-Cookie": made.cookie } : undefined };
      },
    },
  ];
}
