import { IDBFactory } from "fake-indexeddb";
import { describe, expect, it } from "vitest";
import { LazyDatabase, type OpenFailures } from "./idb.js";

function openPlain(factory: IDBFactory, name: string, version: number): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = factory.open(name, version);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

describe("a database an older page keeps open at an earlier version", () => {
  it.each<[string, OpenFailures, string]>([
    ["the given sentence", { blocked: "Close older windows." }, "Close older windows."],
    ["a sentence naming the database", {}, "db is blocked by another page"],
  ])("fails with %s, and opens on the next call once the older page closed", async (_, failures, sentence) => {
    const factory = new IDBFactory();
    const older = await openPlain(factory, "db", 1);
    // The older page never answers the version change itself.
    older.onversionchange = () => undefined;
    const lazy = new LazyDatabase(factory, "db", 2, (db) => db.createObjectStore("rows"), failures);

    await expect(lazy.get()).rejects.toThrow(sentence);
    older.close();

    const db = await lazy.get();
    expect(db.version).toBe(2);
    expect([...db.objectStoreNames]).toEqual(["rows"]);
    await lazy.close();
  });
});
