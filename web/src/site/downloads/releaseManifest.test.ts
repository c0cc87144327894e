import { describe, expect, it } from "vitest";
import { defaultRelease } from "./defaultRelease.js";
import { parseMacManifest, parsePlatformManifest, readManifestText, sizeInMb } from "./releaseManifest.js";

const ORIGIN = "https://app.vorpin.example";
const DIGEST = "ab".repeat(32);

const mac = (change: Record<string, unknown> = {}) => ({ version: "1.0.36", url: ORIGIN + "/desktop/updates/1.0.36/Vorpin.pkg", bytes: 90_000_000, sha256: DIGEST, ...change });

const file = (version: string, key: string, name: string) => ({ name, url: `${ORIGIN}/desktop/updates/${version}/${key}/${name}`, bytes: 1000, sha256: DIGEST });
function platforms(x64 = "1.0.36", arm = "1.0.36") {
  return {
    version: "1.0.36",
    platforms: {
      "windows-x64": { version: "1.0.36", storeAvailable: true, files: [file("1.0.36", "windows-x64", "Vorpin_x64.msi"), file("1.0.36", "windows-x64", "Vorpin_x64-setup.exe")] },
      "linux-x64": { version: x64, files: ["amd64.AppImage", "amd64.deb", "x86_64.rpm"].map((n) => file(x64, "linux-x64", "Vorpin_" + n)) },
      "linux-arm64": { version: arm, files: ["aarch64.AppImage", "arm64.deb", "aarch64.rpm"].map((n) => file(arm, "linux-arm64", "Vorpin_" + n)) },
    },
  };
}
type Platforms = ReturnType<typeof platforms>;

describe("the Mac manifest", () => {
  it("is taken when every field passes", () => {
    expect(parseMacManifest(mac(), ORIGIN)).toMatchObject({ version: "1.0.36", bytes: 90_000_000 });
    expect(parseMacManifest(mac({ version: "1.1.0-beta.2", url: ORIGIN + "/desktop/updates/1.1.0-beta.2/Vorpin.pkg" }), ORIGIN)).not.toBeNull();
  });

  it.each([
    ["another host", { url: "https://evil.example/desktop/updates/1.0.36/Vorpin.pkg" }],
    ["another version folder", { url: ORIGIN + "/desktop/updates/1.0.35/Vorpin.pkg" }],
    ["another file name", { url: ORIGIN + "/desktop/updates/1.0.36/Vorpin2.pkg" }],
    ["a trailing character", { url: ORIGIN + "/desktop/updates/1.0.36/Vorpin.pkg?" }],
    ["a version that is no version", { version: "1.0", url: ORIGIN + "/desktop/updates/1.0/Vorpin.pkg" }],
    ["a version with a path in it", { version: "1.0.36/../x", url: ORIGIN + "/desktop/updates/1.0.36/../x/Vorpin.pkg" }],
    ["no bytes", { bytes: 0 }],
    ["bytes past the safe range", { bytes: 2 ** 53 }],
    ["bytes as text", { bytes: "100" }],
    ["an upper-case digest", { sha256: DIGEST.toUpperCase() }],
    ["a short digest", { sha256: DIGEST.slice(1) }],
  ])("is ignored with %s", (_case, change) => {
    expect(parseMacManifest(mac(change), ORIGIN)).toBeNull();
  });
});

describe("the platform manifest", () => {
  it("gives Windows and both Linux processors, x64 first, with their formats", () => {
    const parsed = parsePlatformManifest(platforms(), ORIGIN)!;
    expect(parsed.windows).toMatchObject({ version: "1.0.36", storeAvailable: true });
    expect(parsed.linux.files.map((f) => [f.arch, f.format])).toEqual([
      ["x64", "AppImage"], ["x64", "DEB"], ["x64", "RPM"], ["arm64", "AppImage"], ["arm64", "DEB"], ["arm64", "RPM"],
    ]);
  });

  const broken: [string, (m: Platforms) => void][] = [
    ["Linux versions that differ", (m) => Object.assign(m, platforms("1.0.36", "1.0.35"))],
    ["a missing platform", (m) => delete (m.platforms as Partial<Platforms["platforms"]>)["linux-arm64"]],
    ["a fourth Linux file", (m) => m.platforms["linux-x64"].files.push(file("1.0.36", "linux-x64", "Vorpin.tar.gz"))],
    ["two .deb files", (m) => (m.platforms["linux-x64"].files[0] = file("1.0.36", "linux-x64", "Vorpin_other.deb"))],
    ["a Windows set without .msi", (m) => (m.platforms["windows-x64"].files[0] = file("1.0.36", "windows-x64", "Vorpin_x64.zip"))],
    ["a name with a slash", (m) => (m.platforms["windows-x64"].files[0] = file("1.0.36", "windows-x64", "a/Vorpin_x64.msi"))],
    ["an address of another platform", (m) => (m.platforms["linux-arm64"].files[1]!.url = ORIGIN + "/desktop/updates/1.0.36/linux-x64/Vorpin_arm64.deb")],
    ["an address on another origin", (m) => (m.platforms["windows-x64"].files[1]!.url = m.platforms["windows-x64"].files[1]!.url.replace(ORIGIN, "http://app.vorpin.example"))],
    ["a file without bytes", (m) => (m.platforms["linux-x64"].files[2]!.bytes = 0)],
    ["a digest of the wrong form", (m) => (m.platforms["linux-x64"].files[2]!.sha256 = "z".repeat(64))],
  ];
  it.each(broken)("is rejected whole, Windows too, with %s", (_case, breakIt) => {
    const m = platforms();
    breakIt(m);
    expect(parsePlatformManifest(m, ORIGIN)).toBeNull();
  });

  it("shows the store badge only for exactly true", () => {
    const m = platforms();
    (m.platforms["windows-x64"] as { storeAvailable: unknown }).storeAvailable = "true";
    expect(parsePlatformManifest(m, ORIGIN)!.windows.storeAvailable).toBe(false);
  });
});

describe("the page's own release", () => {
  it("follows every rule a manifest must", () => {
    const own = defaultRelease(ORIGIN);
    expect(parseMacManifest({ version: own.mac.version, url: own.mac.url, bytes: own.mac.bytes, sha256: own.mac.sha256 }, ORIGIN)).not.toBeNull();
    const strip = (files: { name: string; url: string; bytes: number; sha256: string }[]) => files.map(({ name, url, bytes, sha256 }) => ({ name, url, bytes, sha256 }));
    const manifest = {
      version: "1.0.35",
      platforms: {
        "windows-x64": { version: "1.0.35", storeAvailable: true, files: strip(own.platforms.windows.files) },
        "linux-x64": { version: "1.0.35", files: strip(own.platforms.linux.files.filter((f) => f.arch === "x64")) },
        "linux-arm64": { version: "1.0.35", files: strip(own.platforms.linux.files.filter((f) => f.arch === "arm64")) },
      },
    };
    expect(parsePlatformManifest(manifest, ORIGIN)).toEqual(own.platforms);
  });
});

describe("reading a manifest", () => {
  it("takes JSON of a manifest's size only", () => {
    expect(readManifestText('{"a":1}')).toEqual({ a: 1 });
    expect(readManifestText("<!doctype html>")).toBeNull();
    expect(readManifestText(JSON.stringify({ pad: "x".repeat(70_000) }))).toBeNull();
  });

  it.each([
    [1, 1],
    [1_048_576, 1],
    [1_048_577, 2],
    [88_407_883, 85],
  ])("shows %s bytes as %s MB", (bytes, mb) => {
    expect(sizeInMb(bytes)).toBe(mb);
  });
});
