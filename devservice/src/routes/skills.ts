// A workspace's skills: pasted, from a file or a .zip, or from an address. Everyone
// on the workspace reads them; owners, co-owners and admins change them.
import { randomUUID } from "node:crypto";
import { canManage, workspaceFor, type Standing } from "../access.js";
import type { Db } from "../db.js";
import { ApiFailure, badRequest, forbidden, notFound } from "../errors.js";
import { checkSkillName, SKILL_LIMITS, SKILL_TEXTS, skillFromText, skillFromZip, type SkillDraft } from "../extensions/skillText.js";
import type { ExtensionsRuntime } from "../extensions/runtime.js";
import { outsideAddress, readCapped } from "../outside/address.js";
import type { Context, Route } from "../router.js";
import { flag, object } from "./input.js";

export interface SkillRow {
  id: string; workspace_id: string; name: string; description: string; body: string; files: string; enabled: number;
  source: "paste" | "file" | "plugin" | "url"; plugin_id: string | null; created_at: string;
}

export const skillView = (r: SkillRow) => ({
  id: r.id, name: r.name, description: r.description, enabled: r.enabled === 1, source: r.source,
  file_count: Object.keys(JSON.parse(r.files) as Record<string, string>).length,
});

/** Owners, co-owners and admins change what agents can do, while the workspace is writable. */
export function mayChangeExtensions(s: Standing): void {
  if (!canManage(s.role)) throw forbidden("Only the owner, a co-owner or an admin changes skills and tools.");
  if (s.workspace.read_only) throw forbidden("This workspace is read-only.");
}

/** The workspace's Main-area people read its skills and tools. */
export function readableWorkspace(db: Db, personId: string, ref: string): Standing {
  const s = workspaceFor(db, personId, ref);
  if (s.role === null) throw notFound("We couldn't find that workspace.");
  return s;
}

const changed = (ctx: Pick<Context, "hub">, workspaceId: string) => ctx.hub.toWorkspace(workspaceId, { type: "skills.changed", project_id: workspaceId });

/** Stores a skill; a name already taken in the workspace is refused. */
export function insertSkill(db: Db, workspaceId: string, draft: SkillDraft, source: SkillRow["source"], by: string | null, pluginId: string | null = null): SkillRow {
  const count = (db.prepare("SELECT COUNT(*) AS n FROM skills WHERE workspace_id = ?").get(workspaceId) as { n: number }).n;
  if (count >= SKILL_LIMITS.skills) throw new ApiFailure(409, "skill_limit", SKILL_TEXTS.tooMany);
  if (db.prepare("SELECT 1 FROM skills WHERE workspace_id = ? AND name = ?").get(workspaceId, draft.name)) {
    throw new ApiFailure(409, "skill_exists", `There is already a skill named "${draft.name}". Remove it first, or give this one another name.`);
  }
  const id = randomUUID();
  db.prepare(`INSERT INTO skills (id, workspace_id, name, description, body, files, enabled, source, plugin_id, created_by, created_at)
      VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?)`)
    .run(id, workspaceId, draft.name, draft.description, draft.body, JSON.stringify(draft.files), source, pluginId, by, new Date().toISOString());
  return db.prepare("SELECT * FROM skills WHERE id = ?").get(id) as SkillRow;
}

/** A GitHub page of a file stands for its raw text. */
export function rawAddress(url: URL): URL {
  const m = /^\/([^/]+)\/([^/]+)\/blob\/(.+)$/.exec(url.pathname);
  if (url.hostname === "github.com" && m) return new URL(`https://raw.githubusercontent.com/${m[1]}/${m[2]}/${m[3]}`);
  return url;
}

const base64 = /^[A-Za-z0-9+/]*={0,2}$/;

export function skillRoutes(runtime: ExtensionsRuntime): Route[] {
  function skillFor(db: Db, personId: string, id: string): { row: SkillRow; s: Standing } {
    const row = db.prepare("SELECT * FROM skills WHERE id = ?").get(id) as SkillRow | undefined;
    if (!row) throw notFound("We couldn't find that skill.");
    const w = db.prepare("SELECT short_id FROM workspaces WHERE id = ?").get(row.workspace_id) as { short_id: string };
    try {
      return { row, s: readableWorkspace(db, personId, w.short_id) };
    } catch {
      throw notFound("We couldn't find that skill.");
    }
  }

  async function add(ctx: Context) {
    const { db, person, params, body } = ctx;
    const s = readableWorkspace(db, person.id, params.project!);
    mayChangeExtensions(s);
    const input = object(body);
    let draft: SkillDraft;
    let source: SkillRow["source"];
    if (input.kind === "text") {
      if (typeof input.text !== "string" || input.text.trim() === "") throw badRequest("text is the SKILL.md text.");
      if (input.text.length > SKILL_LIMITS.archive) throw new ApiFailure(400, "too_large", "That text is over 3 MB.");
      const given = typeof input.name === "string" && input.name.trim() !== "" ? checkSkillName(input.name) : null;
      draft = skillFromText(input.text, given);
      source = input.source === "file" ? "file" : "paste";
    } else if (input.kind === "zip") {
      const zip = input.zip;
      if (typeof zip !== "string" || zip.length > Math.ceil((SKILL_LIMITS.archive * 4) / 3) + 4 || zip.length % 4 !== 0 || !base64.test(zip)) {
        throw badRequest("zip is the .zip file in base64, at most 3 MB.");
      }
      draft = skillFromZip(new Uint8Array(Buffer.from(zip, "base64")));
      source = "file";
    } else if (input.kind === "url") {
      const url = rawAddress(outsideAddress(input.url, runtime.trusted));
      let answer: Response;
      try {
        answer = await runtime.fetch(url, { headers: { Accept: "text/markdown, text/plain, */*" } });
      } catch {
        throw new ApiFailure(400, "unreachable", "That address could not be reached. Check it and try again.");
      }
      if (!answer.ok) throw new ApiFailure(400, "unreachable", `That address answered ${answer.status}. Check it is a public file.`);
      const bytes = await readCapped(answer, SKILL_LIMITS.archive, "That file is over 3 MB.");
      let text: string;
      try {
        text = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
      } catch {
        throw new ApiFailure(400, "skill_refused", SKILL_TEXTS.notText);
      }
      const fileName = decodeURIComponent(url.pathname.split("/").pop() ?? "").replace(/\.(md|markdown|txt)$/i, "");
      draft = skillFromText(text, fileName && fileName.toLowerCase() !== "skill" ? fileName : null);
      source = "url";
    } else {
      throw badRequest('kind is "text", "zip" or "url".');
    }
    const row = insertSkill(db, s.workspace.id, draft, source, person.id);
    changed(ctx, s.workspace.id);
    return { status: 201, body: { skill: skillView(row) } };
  }

  return [
    {
      method: "GET", path: "/projects/:project/skills",
      handler: ({ db, person, params }) => {
        const s = readableWorkspace(db, person.id, params.project!);
        const rows = db.prepare("SELECT * FROM skills WHERE workspace_id = ? ORDER BY name COLLATE NOCASE").all(s.workspace.id) as SkillRow[];
        return { body: { skills: rows.map(skillView) } };
      },
    },
    // The archive is kept out of the request log (it can be megabytes).
    { method: "POST", path: "/projects/:project/skills", handler: add, secret: ["zip"] },
    {
      method: "GET", path: "/skills/:skill",
      handler: ({ db, person, params }) => {
        const { row } = skillFor(db, person.id, params.skill!);
        return { body: { skill: { name: row.name, body: row.body, files: JSON.parse(row.files) as Record<string, string> } } };
      },
    },
    {
      method: "PATCH", path: "/skills/:skill",
      handler: (ctx) => {
        const { row, s } = skillFor(ctx.db, ctx.person.id, ctx.params.skill!);
        mayChangeExtensions(s);
        const enabled = flag(object(ctx.body), "enabled");
        ctx.db.prepare("UPDATE skills SET enabled = ? WHERE id = ?").run(enabled ? 1 : 0, row.id);
        changed(ctx, s.workspace.id);
        return { body: { skill: skillView({ ...row, enabled: enabled ? 1 : 0 }) } };
      },
    },
    {
      method: "DELETE", path: "/skills/:skill",
      handler: (ctx) => {
        const { row, s } = skillFor(ctx.db, ctx.person.id, ctx.params.skill!);
        mayChangeExtensions(s);
        ctx.db.prepare("DELETE FROM skills WHERE id = ?").run(row.id);
        changed(ctx, s.workspace.id);
        return {};
      },
    },
  ];
}
