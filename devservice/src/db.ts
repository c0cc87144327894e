import Database from "better-sqlite3";
import { rmSync } from "node:fs";
import { migrations, type Migration } from "./migrations.js";

export type Db = Database.Database;

export function openDatabase(file: string, steps: Migration[] = migrations): Db {
  const db = new Database(file);
  db.pragma("journal_mode = WAL");
  db.pragma("foreign_keys = ON");
  try {
    migrate(db, steps);
  } catch (e) {
    db.close();
    throw e;
  }
  return db;
}

/** Applies the steps not applied yet, each in its own transaction; returns the versions applied now. */
export function migrate(db: Db, steps: Migration[] = migrations): number[] {
  db.exec(`CREATE TABLE IF NOT EXISTS schema_migrations (
    version INTEGER PRIMARY KEY, name TEXT NOT NULL, applied_at TEXT NOT NULL)`);
  const done = new Set(
    (db.prepare("SELECT version FROM schema_migrations").all() as { version: number }[]).map((r) => r.version),
  );
  const newest = Math.max(0, ...done);
  const known = Math.max(0, ...steps.map((s) => s.version));
  if (newest > known) {
    throw new Error(`the database has schema version ${newest}, newer than this program knows (${known})`);
  }
  const applied: number[] = [];
  for (const step of [...steps].sort((a, b) => a.version - b.version)) {
    if (done.has(step.version)) continue;
    db.transaction(() => {
      db.exec(step.sql);
      db.prepare("INSERT INTO schema_migrations (version, name, applied_at) VALUES (?, ?, ?)")
        .run(step.version, step.name, new Date().toISOString());
    })();
    applied.push(step.version);
  }
  return applied;
}

export function removeDatabase(file: string): void {
  for (const suffix of ["", "-wal", "-shm"]) rmSync(file + suffix, { force: true });
}
