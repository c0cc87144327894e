import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { api, control, seedIndex, signInAll, startTestService, studioSpace, waitFor, type SeedIndex } from "./helpers.js";
import { SocketClient } from "./realtimeClient.js";

let service: DevService;
let ids: SeedIndex;
let tokens: Map<string, string>;
const WEB = "http://127.0.0.1:5173";

beforeAll(async () => {
  service = await startTestService();
  ids = await seedIndex(service);
  tokens = await signInAll(service);
});
afterAll(() => service?.stop());

const as = (who: string, path: string, method = "GET", body?: unknown, headers?: Record<string, string>) =>
  api(service, path, { token: tokens.get(who)!, method, body, headers });
const person = (key: string) => ids.people.find((p) => p.key === key)!.id;

/** Uploads through the storage host as the client does and answers the file's id. */
async function upload(who: string, name: string, content: Buffer, mime = "application/octet-stream", query = "") {
  const ticket = await as(who, `/projects/5eed0a01/files/uploads${query}`, "POST", { name, mime, bytes: content.length });
  expect(ticket.status).toBe(201);
  if (content.length > 0) {
    const put = await fetch(ticket.body.upload_url, { method: "PUT", headers: { "Content-Range": `bytes 0-${content.length - 1}/${content.length}` }, body: content });
    expect(put.status).toBe(200);
  }
  expect((await as(who, `/projects/5eed0a01/files/${ticket.body.attachment_id}/finish`, "POST", {})).status).toBe(200);
  return ticket.body.attachment_id as string;
}

const list = async (who: string, query = "") => (await as(who, `/projects/5eed0a01/files${query}`)).body as {
  files: { file: { id: string; name: string; url: string; restricted: boolean }; folder_id: string | null; can_edit: boolean; can_remove: boolean; library: boolean }[];
  more: boolean; can_edit: boolean;
};
const names = async (who: string, query = "") => (await list(who, query)).files.map((e) => e.file.name);
const folder = async (who: string, name: string, parent: string | null = null, space: string | null = null) =>
  (await as(who, "/projects/5eed0a01/folders", "POST", { name, parent_id: parent, sub_project_id: space })).body.folder.id as string;

describe("files of a workspace", () => {
  it("keeps the bytes, lists them where they are, renames, moves and removes with the right people", async () => {
    const bytes = Buffer.from("the quarterly numbers\n");
    const id = await upload("mina", "q3 report.txt", bytes, "text/plain");
    const entry = (await list("mina", "?folder=top")).files.find((e) => e.file.id === id)!;
    expect(entry).toMatchObject({ library: true, can_edit: true, can_remove: true, folder_id: null });
    const fetched = await fetch(entry.file.url);
    expect(Buffer.from(await fetched.arrayBuffer())).toEqual(bytes);
    expect(fetched.headers.get("x-content-type-options")).toBe("nosniff");

    const docs = await folder("mina", "Docs");
    expect((await as("mina", `/projects/5eed0a01/files/${id}/folder`, "POST", { folder_id: docs })).status).toBe(204);
    expect(await names("mina", "?folder=top")).not.toContain("q3 report.txt");
    expect(await names("mina", `?folder=${docs}`)).toEqual(["q3 report.txt"]);
    // Searching covers every folder.
    expect(await names("mina", "?q=REPORT")).toContain("q3 report.txt");

    expect((await as("victor", `/projects/5eed0a01/files/${id}`, "PATCH", { name: "x.txt" })).status).toBe(403);
    expect((await as("adam", `/projects/5eed0a01/files/${id}`, "PATCH", { name: "q3 final.txt" })).status).toBe(200);
    // Only whoever added it, or an owner, removes it; an admin may not.
    expect((await as("adam", `/projects/5eed0a01/files/${id}`, "DELETE")).status).toBe(403);
    expect((await as("olivia", `/projects/5eed0a01/files/${id}`, "DELETE")).status).toBe(204);
    expect(await names("mina", "?q=q3")).toEqual([]);
    expect((await fetch(entry.file.url)).status).toBe(404);
  });

  it("filters, sorts and pages the list, and tells viewers they cannot add", async () => {
    await control(service, "POST", "/files", { workspace: "5eed0a01", person: "mina", name: "bulk.png", mime: "image/png", size: 3, count: 230 });
    const first = await list("mina", "?kind=photo&sort=name&dir=asc");
    expect(first.files).toHaveLength(200);
    expect(first.more).toBe(true);
    expect(first.files.slice(0, 3).map((e) => e.file.name)).toEqual(["bulk 1.png", "bulk 2.png", "bulk 3.png"]);
    const rest = await list("mina", "?kind=photo&sort=name&dir=asc&offset=200");
    expect([rest.files.length, rest.more]).toEqual([30, false]);
    expect((await list("victor")).can_edit).toBe(false);
    expect((await list("mina")).can_edit).toBe(true);
    // Files of a Space stay with the Space's people.
    const payroll = studioSpace(ids, "payroll");
    await upload("mina", "salaries.csv", Buffer.from("a,b\n"), "text/csv", `?scope=${payroll}`);
    expect(await names("mina", `?scope=${payroll}`)).toEqual(["salaries.csv"]);
    expect(await names("adam", "?q=salaries")).toEqual([]);
  });

  it("moves folders but never into themselves, and deleting one moves its contents up", async () => {
    const outer = await folder("mina", "Outer");
    const inner = await folder("mina", "Inner", outer);
    const id = await upload("mina", "inside.bin", Buffer.from([1, 2, 3]), "application/octet-stream");
    await as("mina", `/projects/5eed0a01/files/${id}/folder`, "POST", { folder_id: inner });
    expect((await as("mina", `/folders/${outer}`, "PATCH", { parent_id: inner })).status).toBe(400);
    expect((await as("mina", `/folders/${inner}`, "PATCH", { name: "Renamed" })).status).toBe(204);
    const folders = (await as("mina", "/projects/5eed0a01/folders")).body.folders as { id: string; name: string; items: number; bytes: number }[];
    expect(folders.find((f) => f.id === outer)).toMatchObject({ items: 1 });
    expect(folders.find((f) => f.id === inner)).toMatchObject({ name: "Renamed", items: 1, bytes: 3 });
    expect((await as("victor", `/folders/${inner}`, "DELETE")).status).toBe(403);
    expect((await as("mina", `/folders/${inner}`, "DELETE")).status).toBe(204);
    expect(await names("mina", `?folder=${outer}`)).toEqual(["inside.bin"]);
  });

  it("edits text files, keeping each earlier text as a version that can come back", async () => {
    const id = await upload("mina", "notes.md", Buffer.from("# One\n"), "text/markdown");
    expect((await as("mina", `/files/${id}/text`)).body).toMatchObject({ name: "notes.md", text: "# One\n", can_edit: true, versions: [] });
    expect((await as("victor", `/files/${id}/text`)).body.can_edit).toBe(false);
    await as("mina", `/files/${id}/text`, "PUT", { text: "# Two\n" });
    const twice = await as("mina", `/files/${id}/text`, "PUT", { text: "# Three\n" });
    expect(twice.body.versions).toHaveLength(2);
    expect(twice.body.versions[0]).toMatchObject({ bytes: 6, replaced_by_name: "Mina Sol" });
    const back = await as("mina", `/files/${id}/versions/${twice.body.versions[1].id}/restore`, "POST", {});
    expect(back.body).toMatchObject({ text: "# One\n" });
    expect(back.body.versions).toHaveLength(3);
    expect((await as("victor", `/files/${id}/text`, "PUT", { text: "no" })).status).toBe(403);
  });
});

describe("names", () => {
  const REFUSED = "A name can't contain control characters, such as line breaks or tabs.";

  it("refuses control characters in every name a file, folder or board is given, and keeps other names as sent", async () => {
    const team = (await control(service, "GET", "/chat/conversations")).body.conversations
      .find((c: { kind: string; workspace_key: string }) => c.kind === "project" && c.workspace_key === "studio").id as string;
    const board = (await as("mina", "/projects/5eed0a01/boards", "POST", { name: "Names board" })).body.board.id as string;
    const file = await upload("mina", "plain.txt", Buffer.from("plain"), "text/plain");
    const folderId = await folder("mina", "Plain folder");
    const ticket = (name: string) => ({ name, mime: "text/plain", bytes: 3 });
    const routes: [string, string, string, (name: string) => unknown][] = [
      ["a chat upload", "POST", `/conversations/${team}/uploads`, ticket],
      ["a Files upload", "POST", "/projects/5eed0a01/files/uploads", ticket],
      ["a board upload", "POST", `/boards/${board}/uploads`, ticket],
      ["a My Files upload", "POST", "/personal/uploads", ticket],
      ["a file rename", "PATCH", `/projects/5eed0a01/files/${file}`, (name) => ({ name })],
      ["a new folder", "POST", "/projects/5eed0a01/folders", (name) => ({ name, parent_id: null, sub_project_id: null })],
      ["a folder rename", "PATCH", `/folders/${folderId}`, (name) => ({ name })],
      ["a new board", "POST", "/projects/5eed0a01/boards", (name) => ({ name })],
    ];
    for (const [what, method, path, body] of routes) {
      for (const name of ["bell\u0007.txt", "two\nlines.txt", "nul\u0000.txt", "esc\u001b.txt", "next\u0085line.txt", "a\u2028b.txt", "tab\tin.txt"]) {
        const answer = await as("mina", path, method, body(name));
        expect([answer.status, answer.body?.message], `${what}: ${JSON.stringify(name)}`).toEqual([400, REFUSED]);
      }
      // A bidirectional override is no control character: the name is kept as sent, and shown safely by the client.
      const kept = await as("mina", path, method, body("invoice\u202Efdp.exe"));
      expect(kept.status, what).toBeLessThan(300);
    }
    expect((await list("mina", "?q=fdp")).files.map((e) => e.file.name)).toEqual(["invoice\u202Efdp.exe"]);
  });
});

describe("item access", () => {
  it("restricts to selected people, refuses a stale revision, and lets a manager recover with a reason", async () => {
    const id = await upload("mina", "contract.pdf", Buffer.from("%PDF-1.4"), "application/pdf");
    const start = await as("mina", `/item-permissions/file/${id}`);
    expect(start.body).toMatchObject({ level: "edit", restricted: false, can_manage: true, revision: 0, creator_id: person("mina") });
    expect(start.body.people.map((p: { name: string }) => p.name)).toContain("Cass Moreno");

    const saved = await as("mina", `/item-permissions/file/${id}`, "PUT", { revision: 0, restricted: true, grants: [{ user_id: person("cass"), level: "view" }] });
    expect(saved.body).toMatchObject({ restricted: true, revision: 1, grants: [{ user_id: person("cass"), level: "view" }] });
    const stale = await as("mina", `/item-permissions/file/${id}`, "PUT", { revision: 0, restricted: false, grants: [] });
    expect([stale.status, stale.body.code]).toEqual([409, "revision_conflict"]);

    // Cass sees it for viewing; Adam, an admin without a grant, does not, but may recover.
    expect((await list("cass", "?q=contract")).files[0]).toMatchObject({ can_edit: false, file: { restricted: true } });
    expect(await names("adam", "?q=contract")).toEqual([]);
    expect((await as("adam", `/item-permissions/file/${id}`)).body).toMatchObject({ level: null, can_recover: true });
    expect((await as("adam", `/item-permissions/file/${id}/recover`, "POST", { reason: "" })).status).toBe(400);
    const recovered = await as("adam", `/item-permissions/file/${id}/recover`, "POST", { reason: "Mina is away and we need it" });
    expect(recovered.body).toMatchObject({ level: "edit", can_manage: true });
    expect(await names("adam", "?q=contract")).toEqual(["contract.pdf"]);
  });

  it("holds a folder's restriction for what is inside it", async () => {
    const locked = await folder("mina", "Locked");
    const id = await upload("mina", "deep.txt", Buffer.from("x"), "text/plain");
    await as("mina", `/projects/5eed0a01/files/${id}/folder`, "POST", { folder_id: locked });
    await as("mina", `/item-permissions/folder/${locked}`, "PUT", { revision: 0, restricted: true, grants: [] });
    expect(await names("cass", "?q=deep")).toEqual([]);
    expect((await as("mina", `/item-permissions/file/${id}`)).body).toMatchObject({ inherited_restriction: true, level: "edit" });
  });
});

describe("public links and deliveries", () => {
  const resolve = (body: unknown, origin = WEB) =>
    fetch(`${service.apiOrigin}/api/v1/public-shares/resolve`, { method: "POST", headers: { "Content-Type": "application/json", Origin: origin }, body: JSON.stringify(body) });

  it("opens a folder link signed out, hides restricted contents, and stops a replaced or revoked link at once", async () => {
    const shared = await folder("mina", "Press kit");
    const open = await upload("mina", "logo.png", Buffer.from([137, 80, 78, 71]), "image/png");
    const hidden = await upload("mina", "draft.png", Buffer.from([137, 80, 78, 71]), "image/png");
    for (const f of [open, hidden]) await as("mina", `/projects/5eed0a01/files/${f}/folder`, "POST", { folder_id: shared });
    await as("mina", `/item-permissions/file/${hidden}`, "PUT", { revision: 0, restricted: true, grants: [] });

    const past = await as("mina", "/share-links", "POST", { kind: "folder", resource_id: shared, expires_at: new Date(Date.now() - 1000).toISOString() });
    expect([past.status, past.body.message]).toEqual([400, "Choose an expiry in the future."]);
    const made = await as("mina", "/share-links", "POST", { kind: "folder", resource_id: shared, expires_at: new Date(Date.now() + 86_400_000).toISOString() });
    expect(made.status).toBe(201);
    const token = (made.body.url as string).split("/share/")[1]!;
    expect(made.body.url).toBe(`${WEB}/share/${token}`);

    const seen = await resolve({ token, file_id: null, folder_id: null, offset: 0 });
    expect(seen.headers.get("access-control-allow-origin")).toBe(WEB);
    expect(seen.headers.get("access-control-allow-credentials")).toBe("true");
    const body = (await seen.json()) as { children: { name: string }[] };
    expect(body).toMatchObject({ kind: "folder", name: "Press kit", root_id: shared, can_share_public: false });
    expect(body.children.map((c: { name: string }) => c.name)).toEqual(["logo.png"]);
    expect((await resolve({ token, file_id: hidden, folder_id: null })).status).toBe(404);
    expect(((await (await resolve({ token, file_id: open, folder_id: null })).json()) as { ancestors: unknown }).ancestors).toEqual([{ id: shared, name: "Press kit" }]);

    // The request log keeps only a fingerprint of the token.
    const logged = (await control(service, "GET", "/requests?path=/public-shares/resolve")).body.requests as { body: { token: string } }[];
    expect(JSON.stringify(logged)).not.toContain(token);

    const copy = await as("mina", `/share-links/${made.body.link.id}/copy`, "POST", {});
    expect(copy.body.url).toBe(made.body.url);
    const rotated = await as("mina", `/share-links/${made.body.link.id}/rotate`, "POST", {});
    const fresh = (rotated.body.url as string).split("/share/")[1]!;
    expect((await resolve({ token })).status).toBe(404);
    expect((await resolve({ token: fresh })).status).toBe(200);
    expect((await as("mina", `/share-links/${made.body.link.id}`, "DELETE")).status).toBe(204);
    expect((await resolve({ token: fresh })).status).toBe(404);
    // An origin that is not on the list gets no permission to read the answer.
    expect((await resolve({ token: fresh }, "https://elsewhere.example")).headers.get("access-control-allow-origin")).toBeNull();
  });

  it("ends a link at its expiry by the service's clock and lets no restricted item be shared", async () => {
    const id = await upload("mina", "brief.txt", Buffer.from("brief"), "text/plain");
    const made = await as("mina", "/share-links", "POST", { kind: "file", resource_id: id, expires_at: new Date(Date.now() + 60_000).toISOString() });
    const token = (made.body.url as string).split("/share/")[1]!;
    expect((await resolve({ token })).status).toBe(200);
    await control(service, "POST", "/clock", { advance_ms: 120_000 });
    expect((await resolve({ token })).status).toBe(404);
    const links = await as("mina", `/share-links?kind=file&resource_id=${id}`);
    expect(links.body.links).toHaveLength(1);
    await as("mina", `/item-permissions/file/${id}`, "PUT", { revision: 0, restricted: true, grants: [] });
    const refused = await as("mina", "/share-links", "POST", { kind: "file", resource_id: id, expires_at: new Date(Date.now() + 86_400_000 * 2).toISOString() });
    expect(refused.status).toBe(403);
  });

  it("delivers bytes by capability or by cookie, with ranges, and never logs the capability", async () => {
    const bytes = Buffer.from("0123456789");
    const id = await upload("mina", "digits.txt", bytes, "text/plain");
    const made = await as("mina", `/share-resources/files/${id}/delivery`, "POST", { transport: "capability", renewal_id: null });
    const url = new URL(made.body.url as string);
    expect(url.pathname).toMatch(/^\/api\/v1\/file-delivery\/[0-9a-f-]{36}\/content$/);
    const cap = url.searchParams.get("cap")!;
    expect(cap).toMatch(/^[A-Za-z0-9_-]{43}$/);
    const part = await fetch(url, { headers: { Range: "bytes=2-4", Origin: WEB } });
    expect([part.status, await part.text()]).toEqual([206, "234"]);
    expect(part.headers.get("access-control-allow-credentials")).toBe("true");
    url.searchParams.set("cap", cap.slice(0, -1) + (cap.endsWith("A") ? "B" : "A"));
    expect((await fetch(url)).status).toBe(404);
    const logged = JSON.stringify((await control(service, "GET", "/requests?path=/file-delivery/*")).body.requests);
    expect(logged).toContain("/file-delivery/");
    expect(logged).not.toContain(cap);

    const byCookie = await as("mina", `/share-resources/files/${id}/delivery`, "POST", { transport: "cookie", renewal_id: made.body.delivery_id });
    expect(byCookie.body.url).not.toContain("cap=");
    const cookie = byCookie.headers.get("set-cookie")!;
    expect(cookie).toMatch(/HttpOnly; SameSite=Lax/);
    expect((await fetch(byCookie.body.url)).status).toBe(404);
    expect(await (await fetch(byCookie.body.url, { headers: { Cookie: cookie.split(";")[0]! } })).text()).toBe("0123456789");

    await control(service, "POST", "/clock", { advance_ms: 601_000 });
    expect((await fetch(byCookie.body.url, { headers: { Cookie: cookie.split(";")[0]! } })).status).toBe(403);
  });
});

describe("My Files and transfers", () => {
  async function personal(who: string, name: string, content: Buffer) {
    const ticket = await as(who, "/personal/uploads", "POST", { name, mime: "text/plain", bytes: content.length });
    await fetch(ticket.body.upload_url, { method: "PUT", headers: { "Content-Range": `bytes 0-${content.length - 1}/${content.length}` }, body: content });
    expect((await as(who, `/personal/files/${ticket.body.attachment_id}/finish`, "POST", {})).status).toBe(200);
    return ticket.body.attachment_id as string;
  }

  it("refuses empty and oversized files", async () => {
    for (const bytes of [0, 104_857_601]) {
      expect((await as("mina", "/personal/uploads", "POST", { name: "x", mime: "text/plain", bytes })).body.message).toBe("Choose a file between 1 byte and 100 MB.");
    }
  });

  it("sends to one's own device once, announces it, and the device accepts and saves it", async () => {
    const socket = await SocketClient.ready(service, tokens.get("mina")!);
    const file = await personal("mina", "ticket.txt", Buffer.from("row 4 seat 12"));
    await as("mina", "/transfers/devices", "POST", { id: "laptop-1", platform: "linux", name: "My Linux PC" });
    const transfer = { id: crypto.randomUUID(), file_id: file, recipient_id: person("mina"), device_id: "laptop-1", name: "My Linux PC" };
    expect((await as("mina", "/transfers", "POST", transfer)).status).toBe(201);
    // The same send again is the same transfer; the id with another choice is refused.
    expect((await as("mina", "/transfers", "POST", transfer)).status).toBe(200);
    expect((await as("mina", "/transfers", "POST", { ...transfer, device_id: null, recipient_id: person("cass") })).status).toBe(409);
    await waitFor(() => socket.frames.find((f) => f.type === "notification.created" && f.transfer_id === transfer.id), "the transfer event");

    const incoming = (await as("mina", "/transfers?incoming=true")).body.transfers;
    expect(incoming).toMatchObject([{ id: transfer.id, status: "pending", sender_id: person("mina"), recipient_id: person("mina"), device_id: "laptop-1" }]);
    expect((await as("mina", `/transfers/${transfer.id}/download`, "POST", {})).status).toBe(409);
    expect((await as("mina", `/transfers/${transfer.id}/respond`, "POST", { action: "accept" })).status).toBe(204);
    expect((await as("mina", "/transfers?incoming=true")).body.transfers).toEqual([]);
    const link = await as("mina", `/transfers/${transfer.id}/download`, "POST", {});
    expect(await (await fetch(link.body.url)).text()).toBe("row 4 seat 12");
    socket.ws.close();
  });

  it("lets a teammate keep a copy, and removing the original revokes open transfers", async () => {
    const file = await personal("mina", "plan.txt", Buffer.from("plan"));
    const kept = { id: crypto.randomUUID(), file_id: file, recipient_id: person("cass"), name: "Cass Moreno" };
    const open = { id: crypto.randomUUID(), file_id: file, recipient_id: person("adam"), name: "Adam Reyes" };
    await as("mina", "/transfers", "POST", kept);
    await as("mina", "/transfers", "POST", open);
    expect((await as("omar", "/transfers", "POST", { ...kept, id: crypto.randomUUID() })).status).toBe(404);
    expect((await as("mina", `/transfers/${kept.id}/respond`, "POST", { action: "accept" })).status).toBe(403);
    await as("cass", `/transfers/${kept.id}/respond`, "POST", { action: "accept" });
    expect((await as("cass", `/transfers/${kept.id}/keep`, "POST", {})).body.transfer.status).toBe("saved");
    expect((await as("cass", "/personal/files")).body.files.map((f: { name: string }) => f.name)).toContain("plan.txt");
    expect((await as("mina", `/personal/files/${file}`, "DELETE")).status).toBe(204);
    const adams = (await as("adam", "/transfers")).body.transfers as { id: string; status: string }[];
    expect(adams.find((t) => t.id === open.id)?.status).toBe("revoked");
    expect((await as("cass", "/transfers")).body.transfers.find((t: { id: string }) => t.id === kept.id).status).toBe("saved");
  });
});

describe("connected drives", () => {
  it("lists what the workspace uses, adds picked files and shared folders, and stops using them", async () => {
    const { connector } = (await control(service, "POST", "/drives", {
      workspace: "5eed0a01", kind: "google_drive", account: "studio@example.com",
      items: [
        { id: "doc-1", name: "Plan", kind: "file", type: "Google Sheet", shared: true },
        { id: "doc-2", name: "Budget", kind: "file", type: "Google Sheet" },
        { id: "FolderAbc1234", name: "Photos", kind: "folder" },
        { id: "pic-1", parent_id: "FolderAbc1234", name: "beach.jpg", kind: "file", type: "Picture", size: 2048 },
      ],
    })).body;
    expect((await as("mina", "/projects/5eed0a01/connectors")).body.connectors).toContainEqual(expect.objectContaining({ id: connector.id, kind: "google_drive" }));
    const top = await as("olivia", `/connectors/${connector.id}/items`);
    expect(top.body).toMatchObject({ can_add: true, can_share: true, can_remove: true, needs_folder: false });
    expect(top.body.items.map((i: { name: string }) => i.name)).toEqual(["Plan"]);
    expect((await as("mina", `/connectors/${connector.id}/items`)).body).toMatchObject({ can_add: false, can_remove: false });

    expect((await as("olivia", `/connectors/${connector.id}/picked`, "POST", { ids: ["doc-2", "doc-2", "nope"] })).body).toEqual({ added: 1 });
    const folderLink = "https://drive.google.com/drive/folders/FolderAbc1234?usp=sharing";
    const added = await as("olivia", "/projects/5eed0a01/drive-folders", "POST", { link: folderLink });
    expect(added.body).toEqual({ folder: { name: "Photos", can_edit: false }, already: false });
    expect((await as("olivia", "/projects/5eed0a01/drive-folders", "POST", { link: folderLink })).body.already).toBe(true);
    const inside = await as("mina", `/connectors/${connector.id}/items?folder=FolderAbc1234`);
    expect(inside.body.items).toMatchObject([{ name: "beach.jpg", type: "Picture", size: 2048 }]);
    expect((await as("olivia", `/connectors/${connector.id}/items/${encodeURIComponent("doc-2")}`, "DELETE")).status).toBe(204);
    expect((await as("olivia", `/connectors/${connector.id}/items`)).body.items.map((i: { name: string }) => i.name)).toEqual(["Photos", "Plan"]);
    expect((await as("omar", `/connectors/${connector.id}/items`)).status).toBe(404);
  });
});
