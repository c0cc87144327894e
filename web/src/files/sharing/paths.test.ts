import { describe, expect, it } from "vitest";
import { checkDeliveryUrl, checkSharingOrigin, DELIVERY_REFUSED, previewKindOf, publicSharePath, shareItemPath, SHARING_MISCONFIGURED } from "./paths.js";
import { rebaseShareUrl } from "./ShareDialog.js";

const API = "https://api.vorpin.test";
const ID = "0b7b2c1e-8a4f-4c3e-9d2a-1f2e3d4c5b6a";
const CAP = "A".repeat(43);

describe("delivery addresses", () => {
  it.each([
    [`${API}/api/v1/file-delivery/${ID}/content`, true],
    [`${API}/api/v1/file-delivery/${ID}/thumbnail?cap=${CAP}&download=1`, true],
    [`${API}/api/v1/file-delivery/${ID}/content?cap=${CAP}&x=1`, false],
    [`${API}/api/v1/file-delivery/${ID}/content?cap=${CAP}&cap=${CAP}`, false],
    [`${API}/api/v1/file-delivery/${ID}/content?cap=short`, false],
    [`https://elsewhere.test/api/v1/file-delivery/${ID}/content`, false],
    [`${API}/api/v1/file-delivery/${ID}/content#frag`, false],
    [`https://user:pw@api.vorpin.test/api/v1/file-delivery/${ID}/content`, false],
    [`${API}/api/v1/file-delivery/${ID}/raw`, false],
    ["not a url", false],
  ])("%s -> %s", (url, fine) => {
    if (fine) expect(checkDeliveryUrl(url, API).href).toBe(new URL(url).href);
    else expect(() => checkDeliveryUrl(url, API)).toThrow(DELIVERY_REFUSED);
  });
});

describe("share addresses", () => {
  it.each([
    ["https://vorpin.io", true],
    ["https://vorpin.io/", true],
    ["http://127.0.0.1:5173/", true],
    ["http://vorpin.io/", false],
    ["https://vorpin.io/share/", false],
    ["https://vorpin.io/?x=1", false],
    ["https://me:pw@vorpin.io/", false],
  ])("the sharing origin %s is %s", (value, fine) => {
    if (fine) expect(checkSharingOrigin(value)).toBe(new URL(value).origin);
    else expect(() => checkSharingOrigin(value)).toThrow(SHARING_MISCONFIGURED);
  });

  it("builds item and public paths only from valid ids and tokens", () => {
    expect(shareItemPath("folder", ID)).toBe(`/share/folders/${ID}`);
    expect(() => shareItemPath("file", "nope")).toThrow("That file or folder address is invalid.");
    expect(publicSharePath(CAP, { kind: "file", id: ID })).toBe(`/share/${CAP}?file=${ID}`);
    expect(() => publicSharePath("short")).toThrow("That shared link is invalid.");
  });

  it("moves a service's public address onto the sharing origin and refuses item addresses", () => {
    expect(rebaseShareUrl(`https://app.vorpin.test/share/${CAP}?utm=x`)).toMatch(new RegExp(`/share/${CAP}$`));
    expect(() => rebaseShareUrl(`https://app.vorpin.test/share/files/${ID}`)).toThrow("The share link could not be read.");
  });
});

describe("what a shared file shows", () => {
  it.each([
    [{ name: "page.html", mime: "text/html", bytes: 10 }, "download"],
    [{ name: "logo.svg", mime: "image/svg+xml", bytes: 2_000_000 }, "download"],
    [{ name: "photo.bin", mime: "image/png", bytes: 10 }, "image"],
    [{ name: "clip.mp4", mime: "video/mp4", bytes: 10 }, "video"],
    [{ name: "memo.m4a", mime: "audio/mp4", bytes: 10 }, "audio"],
    [{ name: "plan.docx", mime: "application/octet-stream", bytes: 41_943_040 }, "document"],
    [{ name: "plan.docx", mime: "application/octet-stream", bytes: 41_943_041 }, "download"],
    [{ name: "part.glb", mime: "model/gltf-binary", bytes: 62_914_560 }, "model"],
    [{ name: "notes.md", mime: "", bytes: 2_097_152 }, "text"],
    [{ name: "big.txt", mime: "text/plain", bytes: 3_000_000 }, "download"],
    [{ name: "archive.zip", mime: "application/zip", bytes: 10 }, "download"],
  ])("%o is %s", (file, kind) => {
    expect(previewKindOf(file)).toBe(kind);
  });
});
