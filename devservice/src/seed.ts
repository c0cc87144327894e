import { randomUUID } from "node:crypto";
import { readFileSync } from "node:fs";
import type { Db } from "./db.js";

export interface SeedPerson { key: string; email: string; name: string; password: string }
interface SeedMessage { author: string; body: string }
interface SeedConversation {
  key: string;
  kind: "project" | "space" | "group" | "direct";
  space?: string;
  name?: string;
  members?: string[];
  messages: SeedMessage[];
}
interface SeedSpace {
  key: string; name: string; color: string; purpose?: string;
  access_mode: "project" | "restricted"; owner?: string; grants?: Record<string, string>;
}
interface SeedTask {
  title: string; stage: string; assignee?: string; space?: string; priority?: string; due_in_days?: number;
}
interface SeedAgent {
  name: string; face?: number; added_by: string;
  activity?: { area: string; summary: string; reason?: string; minutes_ago?: number }[];
}
interface SeedWorkspace {
  key: string; short_id: string; name: string; color: string;
  visibility: "private" | "public"; plan: "free" | "basic" | "pro";
  discoverable?: boolean; description?: string;
  members: Record<string, string>;
  stages: { key: string; name: string; done?: boolean }[];
  spaces: SeedSpace[];
  conversations: SeedConversation[];
  tasks: SeedTask[];
  agents?: SeedAgent[];
  boards?: { key: string; name: string; space?: string; creator: string }[];
}
export interface Seed {
  people: SeedPerson[];
  workspaces: SeedWorkspace[];
  /** Seed keys of the people who are Vorpin staff. */
  staff?: string[];
  /** The app-store reviewer's account address. */
  staff_reviewer_email?: string;
}

export function loadSeed(file: string): Seed {
  const seed = JSON.parse(readFileSync(file, "utf8")) as Seed;
  if (!Array.isArray(seed.people) || !Array.isArray(seed.workspaces)) {
    throw new Error(`${file}: a seed needs "people" and "workspaces"`);
  }
  for (const p of seed.people) {
    if (!/^[a-z0-9-]{1,40}$/.test(p.key) || !p.email || !p.name || typeof p.password !== "string" || p.password.length < 6) {
      throw new Error(`${file}: person ${JSON.stringify(p.key)} needs a key, e-mail, name and a password of 6 or more characters`);
    }
  }
  for (const w of seed.workspaces) {
    if (!/^[0-9a-f]{8}$/.test(w.short_id)) throw new Error(`${file}: workspace ${w.key} needs an 8-digit hexadecimal short_id`);
  }
  return seed;
}

const HOUR = 3_600_000;
const DAY = 24 * HOUR;

/** Fills an empty database. Members joined a week ago and the tasks are an hour old, so they count as new. */
export function applySeed(db: Db, seed: Seed, now = Date.now()): void {
  const iso = (ms: number) => new Date(ms).toISOString();
  const personId = new Map<string, string>();
  const person = (key: string): string => {
    const id = personId.get(key);
    if (!id) throw new Error(`seed names an unknown person "${key}"`);
    return id;
  };

  db.transaction(() => {
    const addPerson = db.prepare(
      "INSERT INTO people (id, seed_key, email, name, created_at) VALUES (?, ?, ?, ?, ?)");
    for (const p of seed.people) {
      const id = randomUUID();
      personId.set(p.key, id);
      addPerson.run(id, p.key, p.email.toLowerCase(), p.name, iso(now - 30 * DAY));
    }

    for (const w of seed.workspaces) {
      const wid = randomUUID();
      db.prepare(`INSERT INTO workspaces (id, short_id, seed_key, name, color, visibility, plan, discoverable,
          description, task_settings, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`)
        .run(wid, w.short_id, w.key, w.name, w.color, w.visibility, w.plan, w.discoverable ? 1 : 0,
          w.description ?? "", JSON.stringify({ run_as: "own", swimlane_by: "person", area_label: "", area_example: "" }),
          iso(now - 30 * DAY));
      for (const [key, role] of Object.entries(w.members)) {
        db.prepare("INSERT INTO memberships (workspace_id, person_id, role, joined_at) VALUES (?, ?, ?, ?)")
          .run(wid, person(key), role, iso(now - 7 * DAY));
      }

      const spaceId = new Map<string, string>();
      for (const s of w.spaces) {
        const sid = randomUUID();
        spaceId.set(s.key, sid);
        const owner = s.owner ? person(s.owner) : null;
        db.prepare(`INSERT INTO spaces (id, workspace_id, seed_key, name, color, purpose, access_mode, owner_id,
            created_by, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`)
          .run(sid, wid, `${w.key}/${s.key}`, s.name, s.color, s.purpose ?? "", s.access_mode, owner, owner,
            iso(now - 20 * DAY));
        for (const [key, role] of Object.entries(s.grants ?? {})) {
          db.prepare("INSERT INTO space_grants (space_id, person_id, role) VALUES (?, ?, ?)").run(sid, person(key), role);
        }
      }
      const space = (key: string | undefined): string | null => {
        if (key === undefined) return null;
        const id = spaceId.get(key);
        if (!id) throw new Error(`seed names an unknown Space "${key}" in ${w.key}`);
        return id;
      };

      for (const c of w.conversations) {
        const cid = randomUUID();
        const started = now - 3 * DAY;
        db.prepare("INSERT INTO conversations (id, workspace_id, space_id, kind, name, created_at) VALUES (?, ?, ?, ?, ?, ?)")
          .run(cid, wid, space(c.space), c.kind, c.name ?? null, iso(started));
        for (const key of c.members ?? []) {
          db.prepare("INSERT INTO conversation_members (conversation_id, person_id) VALUES (?, ?)").run(cid, person(key));
        }
        c.messages.forEach((m, i) => {
          db.prepare("INSERT INTO messages (id, conversation_id, seq, author_id, body, created_at) VALUES (?, ?, ?, ?, ?, ?)")
            .run(randomUUID(), cid, i + 1, person(m.author), m.body, iso(started + (i + 1) * HOUR));
        });
        // Authors have read up to their own newest message; everyone else starts unread.
        const lastOwn = new Map<string, number>();
        c.messages.forEach((m, i) => lastOwn.set(m.author, i + 1));
        for (const [key, seq] of lastOwn) {
          db.prepare("INSERT INTO read_positions (conversation_id, person_id, last_read_seq) VALUES (?, ?, ?)")
            .run(cid, person(key), seq);
        }
      }

      for (const b of w.boards ?? []) {
        db.prepare(`INSERT INTO boards (id, workspace_id, space_id, seed_key, name, created_by, created_at, updated_at)
            VALUES (?, ?, ?, ?, ?, ?, ?, ?)`)
          .run(randomUUID(), wid, space(b.space), `${w.key}/${b.key}`, b.name, person(b.creator), iso(now - 2 * DAY), iso(now - 2 * DAY));
      }

      const stageId = new Map<string, string>();
      w.stages.forEach((s, i) => {
        const id = randomUUID();
        stageId.set(s.key, id);
        db.prepare("INSERT INTO stages (id, workspace_id, name, position, done) VALUES (?, ?, ?, ?, ?)")
          .run(id, wid, s.name, i, s.done ? 1 : 0);
      });
      const owner = Object.entries(w.members).find(([, role]) => role === "owner")?.[0];
      w.tasks.forEach((t, i) => {
        const stage = stageId.get(t.stage);
        if (!stage) throw new Error(`seed task "${t.title}" names an unknown stage "${t.stage}"`);
        const due = t.due_in_days === undefined ? null : iso(now + t.due_in_days * DAY);
        db.prepare(`INSERT INTO tasks (id, workspace_id, space_id, number, title, stage_id, assignee_id, priority,
            due_at, created_by, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`)
          .run(randomUUID(), wid, space(t.space), i + 1, t.title, stage, t.assignee ? person(t.assignee) : null,
            t.priority ?? null, due, owner ? person(owner) : null, iso(now - HOUR));
      });

      for (const a of w.agents ?? []) {
        const aid = randomUUID();
        db.prepare("INSERT INTO people (id, email, name, created_at) VALUES (?, ?, ?, ?)")
          .run(aid, `agent-${aid}@agents.vorpin.invalid`, a.name, iso(now - 10 * DAY));
        db.prepare(`INSERT INTO chat_agents (person_id, workspace_id, face, run_mode, added_by, created_at)
            VALUES (?, ?, ?, 'vorpin', ?, ?)`).run(aid, wid, a.face ?? 0, person(a.added_by), iso(now - 10 * DAY));
        for (const e of a.activity ?? []) {
          db.prepare(`INSERT INTO agent_activity (id, agent_id, workspace_id, area, summary, reason, created_at)
              VALUES (?, ?, ?, ?, ?, ?, ?)`)
            .run(randomUUID(), aid, wid, e.area, e.summary, e.reason ?? null, iso(now - (e.minutes_ago ?? 90) * 60_000));
        }
      }
    }
  })();
}
