// Release manifests of the downloads page in fixture variants: a good release, and
// the ways a manifest can go wrong that the page must refuse whole.
import { createHash } from "node:crypto";

export const RELEASE_VARIANTS = [
  "none", "valid", "versions-disagree", "bad-digest", "bad-size", "wrong-host", "extra-file", "store-as-text", "not-json",
] as const;
export type ReleaseVariant = (typeof RELEASE_VARIANTS)[number];

export interface ReleaseManifests {
  /** The Mac manifest's text, or null for a 404. */
  mac: string | null;
  platforms: string | null;
}

const digest = (name: string) => createHash("sha256").update("vorpin release fixture " + name).digest("hex");

interface FixtureFile {
  name: string;
  url: string;
  bytes: number;
  sha256: string;
}

function files(origin: string, version: string, key: string, rows: [string, number][]): FixtureFile[] {
  return rows.map(([name, bytes]) => ({ name, url: `${origin}/desktop/updates/${version}/${key}/${name}`, bytes, sha256: digest(name) }));
}

/** The manifests the static host answers for a variant; the web app origin is the one the client checks against. */
export function releaseManifests(variant: ReleaseVariant, webAppOrigin: string): ReleaseManifests {
  if (variant === "none") return { mac: null, platforms: null };
  if (variant === "not-json") return { mac: "<!doctype html><title>Not here</title>", platforms: "<!doctype html><title>Not here</title>" };
  const v = "1.0.36";
  const linuxArmVersion = variant === "versions-disagree" ? "1.0.35" : v;
  const mac: Record<string, unknown> = {
    version: v,
    url: `${variant === "wrong-host" ? "https://downloads.example.test" : webAppOrigin}/desktop/updates/${v}/Vorpin.pkg`,
    bytes: variant === "bad-size" ? 0 : 91_750_400,
    sha256: variant === "bad-digest" ? digest("Vorpin.pkg").toUpperCase() : digest("Vorpin.pkg"),
  };
  const windows = files(webAppOrigin, v, "windows-x64", [
    ["Vorpin_1.0.36_x64_en-US.msi", 44_040_192],
    ["Vorpin_1.0.36_x64-setup.exe", 42_991_616],
  ]);
  const linuxX64 = files(webAppOrigin, v, "linux-x64", [
    ["Vorpin_1.0.36_amd64.AppImage", 208_666_624],
    ["Vorpin_1.0.36_amd64.deb", 44_564_480],
    ["Vorpin-1.0.36-1.x86_64.rpm", 47_185_920],
  ]);
  const linuxArm = files(webAppOrigin, linuxArmVersion, "linux-arm64", [
    [`Vorpin_${linuxArmVersion}_aarch64.AppImage`, 200_278_016],
    [`Vorpin_${linuxArmVersion}_arm64.deb`, 44_040_193],
    [`Vorpin-${linuxArmVersion}-1.aarch64.rpm`, 47_185_921],
  ]);
  if (variant === "bad-digest") linuxX64[1]!.sha256 = linuxX64[1]!.sha256.slice(0, 63);
  if (variant === "bad-size") windows[0]!.bytes = 0;
  if (variant === "wrong-host") linuxArm[2]!.url = linuxArm[2]!.url.replace(webAppOrigin, "https://downloads.example.test");
  if (variant === "extra-file") linuxX64.push(files(webAppOrigin, v, "linux-x64", [["Vorpin_1.0.36_amd64.tar.gz", 40_000_000]])[0]!);
  const platforms = {
    version: v,
    platforms: {
      "windows-x64": { version: v, files: windows, storeAvailable: variant === "store-as-text" ? "true" : true },
      "linux-x64": { version: v, files: linuxX64 },
      "linux-arm64": { version: linuxArmVersion, files: linuxArm },
    },
  };
  return { mac: JSON.stringify(mac, null, 2), platforms: JSON.stringify(platforms, null, 2) };
}
