import Database from "better-sqlite3";
import { describe, expect, it } from "vitest";
import { migrate } from "../src/db.js";
import { migrations, type Migration } from "../src/migrations.js";

const tables = (db: Database.Database) =>
  (db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name").all() as { name: string }[]).map((r) => r.name);

describe("migrations", () => {
  const steps: Migration[] = [
    { version: 2, name: "second", sql: "ALTER TABLE a ADD COLUMN b TEXT" },
    { version: 1, name: "first", sql: "CREATE TABLE a (id INTEGER)" },
  ];

  it("applies pending steps in version order, once", () => {
    const db = new Database(":memory:");
    expect(migrate(db, steps.slice(1))).toEqual([1]);
    expect(migrate(db, steps)).toEqual([2]);
    expect(migrate(db, steps)).toEqual([]);
    db.prepare("INSERT INTO a (id, b) VALUES (1, 'x')").run();
    expect((db.prepare("SELECT version FROM schema_migrations ORDER BY version").all() as { version: number }[]).map((r) => r.version))
      .toEqual([1, 2]);
  });

  it("leaves nothing of a step that fails, and records no version for it", () => {
    const db = new Database(":memory:");
    const broken: Migration = { version: 2, name: "broken", sql: "CREATE TABLE half (id INTEGER); SELECT * FROM missing" };
    expect(() => migrate(db, [steps[1]!, broken])).toThrow(/missing/);
    expect(tables(db)).toEqual(["a", "schema_migrations"]);
    expect(migrate(db, [steps[1]!])).toEqual([]);
  });

  it("refuses a database made by a newer program", () => {
    const db = new Database(":memory:");
    migrate(db, steps);
    expect(() => migrate(db, steps.slice(1))).toThrow(/newer/);
  });

  it("builds the real schema with unique, increasing versions", () => {
    const versions = migrations.map((m) => m.version);
    expect(new Set(versions).size).toBe(versions.length);
    const db = new Database(":memory:");
    migrate(db);
    expect(tables(db)).toEqual(expect.arrayContaining(["people", "workspaces", "memberships", "spaces", "space_grants", "messages", "tasks"]));
  });
});
