import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import * as api from "../app/api/index.js";
import { listQuery, readSort, readView, SORT_KEY, VIEW_KEY, type Folder, type WorkspaceFile } from "./api.js";
import { removeChosenText } from "./dialogs.js";
import { iconKind, iconName } from "./drives/Drives.js";
import { depthFirst, folderDetail } from "./folders/Folders.js";
import { moveFiles } from "./moves.js";
import { headerSort, kindButtonText, pickSort } from "./Tools.js";
import { collectEntries, collectPicked, pathPrefixes } from "./upload/collect.js";
import { makeFolders, useUploads, type UploadPlace } from "./upload/useUploads.js";

const folder = (id: string, name: string, parent: string | null = null, extra: Partial<Folder> = {}): Folder => ({
  id, name, parent_id: parent, sub_project_id: null, created_at: "", modified_at: "", can_edit: true, can_remove: true, can_manage: true, ...extra,
});

const entry = (id: string, extra: Partial<WorkspaceFile> = {}): WorkspaceFile => ({
  file: { id, name: `${id}.txt`, kind: "document", mime: "text/plain", bytes: 1, width: null, height: null, duration_ms: null, peaks: null, url: null, thumb_url: null },
  where: "Files", library: true, conversation_id: null, uploader: "Mina", folder_id: null, space_id: null, created_at: "", modified_at: null,
  can_edit: true, can_remove: true, can_manage: false, ...extra,
});

describe("the list query and stored choices", () => {
  it("leaves the folder out while searching or filtering, in the service's order", () => {
    const base = { scope: "all", kinds: [], q: "", folder: null, sort: { by: "created" as const, desc: true } };
    expect(listQuery(base)).toBe("scope=all&folder=top&sort=created&dir=desc");
    expect(listQuery({ ...base, folder: "f1", kinds: ["photo", "video"], offset: 200 })).toBe("scope=all&kind=photo%2Cvideo&sort=created&dir=desc&offset=200");
    expect(listQuery({ ...base, scope: null, q: "plan", folder: "f1", sort: { by: "name", desc: false } })).toBe("q=plan&sort=name&dir=asc");
  });

  it("falls back for anything stored that is not a choice", () => {
    for (const bad of ["", "cards", null]) {
      if (bad === null) localStorage.removeItem(VIEW_KEY);
      else localStorage.setItem(VIEW_KEY, bad);
      expect(readView()).toBe("grid");
    }
    localStorage.setItem(VIEW_KEY, "tree");
    expect(readView()).toBe("tree");
    for (const bad of ["{", `{"by":"colour","desc":true}`, `{"by":"name"}`]) {
      localStorage.setItem(SORT_KEY, bad);
      expect(readSort()).toEqual({ by: "created", desc: true });
    }
    localStorage.setItem(SORT_KEY, `{"by":"size","desc":false}`);
    expect(readSort()).toEqual({ by: "size", desc: false });
  });

  it("starts dates and size descending and names ascending; the list's headers flip the current key", () => {
    expect(pickSort({ by: "name", desc: false }, "size")).toEqual({ by: "size", desc: true });
    expect(pickSort({ by: "size", desc: true }, "kind")).toEqual({ by: "kind", desc: false });
    expect(pickSort({ by: "modified", desc: false }, "modified")).toEqual({ by: "modified", desc: false });
    expect(headerSort({ by: "modified", desc: false }, "modified")).toEqual({ by: "modified", desc: true });
    expect([kindButtonText([]), kindButtonText(["video", "photo"]), kindButtonText(["photo", "voice", "file"])]).toEqual(["Everything", "Photos, Videos", "3 kinds"]);
  });
});

describe("folders", () => {
  it("orders the chooser depth first by name and labels a folder's contents", () => {
    const list = [folder("b", "beta"), folder("a", "Alpha"), folder("a2", "zeta", "a"), folder("a1", "Delta", "a"), folder("lost", "Lost", "gone")];
    expect(depthFirst(list).map((x) => `${x.depth}:${x.folder.name}`)).toEqual(["0:Alpha", "1:Delta", "1:zeta", "0:beta", "0:Lost"]);
    expect(folderDetail(folder("x", "X", null, { items: 1, bytes: 2_097_152 }))).toBe("1 item · 2.0 MB");
    expect(folderDetail(folder("x", "X", null, { items: 0, bytes: 0 }))).toBe("Empty");
    expect(folderDetail(folder("x", "X"))).toBe("");
  });
});

describe("moving and removing chosen files", () => {
  it("counts what moved, one request a file", async () => {
    const post = vi.spyOn(api, "apiPost").mockImplementation(async (path: string) => {
      if (path.includes("/bad/")) throw new api.ApiError(403, "forbidden", "No.");
      return undefined as never;
    });
    const target = folder("f", "Drone parts");
    expect(await moveFiles("p", ["a", "b"], target, "f")).toBe("Moved 2 files to Drone parts.");
    expect(await moveFiles("p", ["a", "bad", "c"], null, null)).toBe("Moved 2 of 3 to the top level. The rest could not be moved.");
    expect(await moveFiles("p", ["a"], null, null)).toBe("Moved to the top level.");
    await expect(moveFiles("p", ["bad"], target, "f")).rejects.toThrow("No.");
    expect(post).toHaveBeenCalledTimes(7);
  });

  it("says which of the chosen files stay where they were sent", () => {
    const chat = entry("c", { library: false, can_remove: false });
    expect(removeChosenText([entry("a"), entry("b")])).toBe("They are deleted from Files for everyone. Only whoever added a file, or an owner, can remove it.");
    expect(removeChosenText([entry("a"), chat])).toBe("They are deleted from Files for everyone. Files sent in a chat stay where they were sent. Only whoever added a file, or an owner, can remove it.");
  });
});

interface FakeEntry {
  name: string;
  isFile: boolean;
  isDirectory: boolean;
  file?(ok: (f: File) => void): void;
  createReader?(): { readEntries(ok: (e: FakeEntry[]) => void): void };
}

const fileEntry = (name: string, size = 1): FakeEntry => ({ name, isFile: true, isDirectory: false, file: (ok) => ok(new File([new Uint8Array(size)], name)) });
const dirEntry = (name: string, children: FakeEntry[]): FakeEntry => ({
  name, isFile: false, isDirectory: true,
  // Readers hand out entries in batches until an empty one.
  createReader: () => {
    let left = [...children];
    return { readEntries: (ok) => { const batch = left.slice(0, 2); left = left.slice(2); ok(batch); } };
  },
});

describe("collecting a drop", () => {
  it("skips system clutter, keeps empty folders as paths and gives each file its folder path", async () => {
    const drop = [dirEntry("Photos", [fileEntry(".DS_Store"), fileEntry("a.jpg"), dirEntry("Empty", []), dirEntry("Trip", [fileEntry("._b.jpg"), fileEntry("c.jpg")])]), fileEntry("Thumbs.db")];
    const { items, folders } = await collectEntries(drop as never);
    expect(folders).toBe(true);
    expect(items.map((i) => [i.file?.name ?? null, i.path.join("/")])).toEqual([["a.jpg", "Photos"], [null, "Photos/Empty"], ["c.jpg", "Photos/Trip"]]);
    expect(pathPrefixes(items).map((p) => p.join("/"))).toEqual(["Photos", "Photos/Empty", "Photos/Trip"]);
  });

  it("stops once a batch holds more than the limit", async () => {
    const many = dirEntry("Big", Array.from({ length: 1_200 }, (_, i) => fileEntry(`${i}.txt`)));
    expect((await collectEntries([many] as never)).items).toHaveLength(1_001);
  });

  it("reads the folder picker's relative paths", () => {
    const f = new File(["x"], "c.txt");
    Object.defineProperty(f, "webkitRelativePath", { value: "Top/Sub/c.txt" });
    expect(collectPicked([f]).items[0]!.path).toEqual(["Top", "Sub"]);
  });
});

describe("the upload batch", () => {
  const place = (extra: Partial<UploadPlace> = {}): UploadPlace => ({ project: "p", scope: null, folder: "open", canAdd: true, folders: [], spaceId: null, ...extra });

  it("reuses a folder of the same name in any case and makes the rest, shortest path first", async () => {
    const made: string[] = [];
    const ids = await makeFolders(
      [{ file: new File(["x"], "a.jpg"), path: ["Photos", "Trip"] }, { file: null, path: ["Photos", "Empty  "] }],
      { project: "p", folder: "open", spaceId: null, folders: [folder("existing", "photos", "open")] },
      async (name, parent) => (made.push(`${parent}/${name}`), folder(`new-${name}`, name, parent)),
    );
    expect(made).toEqual(["existing/Trip", "existing/Empty"]);
    expect(ids.get(JSON.stringify(["Photos", "Trip"]))).toBe("new-Trip");
  });

  it("refuses too many files, no edit access, empty and oversized files with their sentences before any request", async () => {
    const toast = vi.fn();
    const post = vi.spyOn(api, "apiPost");
    const { result } = renderHook(() => useUploads(toast, () => undefined, () => undefined));
    const many = Array.from({ length: 1_001 }, () => ({ file: new File(["x"], "x.txt"), path: [] }));
    await act(() => result.current.start(many, false, place()));
    await act(() => result.current.start([{ file: new File(["x"], "x.txt"), path: [] }], false, place({ canAdd: false })));
    const empty = new File([], "blank.txt");
    const huge = new File(["x"], "huge.iso");
    Object.defineProperty(huge, "size", { value: 524_288_001 });
    await act(() => result.current.start([{ file: empty, path: [] }, { file: huge, path: [] }], false, place()));
    expect(toast.mock.calls.map((c) => c[0])).toEqual([
      "That is more than 1,000 files. Send them in smaller batches.",
      "You need Edit access here to upload files or folders.",
      "blank.txt is empty.",
      "huge.iso is 500 MB. Files can be up to 500 MB.",
    ]);
    expect(post).not.toHaveBeenCalled();
  });
});

describe("drive files", () => {
  it("draws Google files with their office kind unless the name has an extension", () => {
    expect(iconName({ name: "Plan", type: "Google Sheet" })).toBe("Plan.xlsx");
    expect(iconName({ name: "numbers.csv", type: "Google Sheet" })).toBe("numbers.csv");
    expect([iconKind({ type: "Picture" }), iconKind({ type: "Video" }), iconKind({ type: "Google Doc" })]).toEqual(["photo", "video", "document"]);
  });
});
