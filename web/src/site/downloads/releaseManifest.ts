// The release manifests beside the desktop installers. A manifest replaces the
// page's own copy of the release only when every rule holds: an address that
// differs in any character, or a file set that does not fit, rejects it whole.

export interface ReleaseFile {
  name: string;
  url: string;
  bytes: number;
  sha256: string;
}

export type MacRelease = ReleaseFile & { version: string };

export interface WindowsRelease {
  version: string;
  files: ReleaseFile[];
  storeAvailable: boolean;
}

export type LinuxArch = "x64" | "arm64";
export type LinuxFormat = "DEB" | "RPM" | "AppImage";

export interface LinuxFile extends ReleaseFile {
  arch: LinuxArch;
  format: LinuxFormat;
}

export interface LinuxRelease {
  version: string;
  files: LinuxFile[];
}

export interface PlatformRelease {
  windows: WindowsRelease;
  linux: LinuxRelease;
}

/** Manifests are small; anything larger is not one. */
export const MANIFEST_MAX_CHARS = 65_536;

const SEMVER = /^\d+\.\d+\.\d+(-[A-Za-z0-9]+([.-][A-Za-z0-9]+)*)?$/;
const NAME = /^[A-Za-z0-9_.-]+$/;
const DIGEST = /^[0-9a-f]{64}$/;

const PLATFORM_SUFFIXES: Record<"windows-x64" | "linux-x64" | "linux-arm64", string[]> = {
  "windows-x64": [".exe", ".msi"],
  "linux-x64": [".deb", ".rpm", ".AppImage"],
  "linux-arm64": [".deb", ".rpm", ".AppImage"],
};
const FORMATS: Record<string, LinuxFormat> = { ".deb": "DEB", ".rpm": "RPM", ".AppImage": "AppImage" };

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);
const isVersion = (value: unknown): value is string => typeof value === "string" && SEMVER.test(value);
const isBytes = (value: unknown): value is number => typeof value === "number" && Number.isSafeInteger(value) && value > 0;
const isDigest = (value: unknown): value is string => typeof value === "string" && DIGEST.test(value);

/** The manifest's JSON, or null when it is too large or not JSON. */
export function readManifestText(text: string): unknown {
  if (text.length > MANIFEST_MAX_CHARS) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

export function parseMacManifest(body: unknown, webAppOrigin: string): MacRelease | null {
  if (!isObject(body)) return null;
  const { version, url, bytes, sha256 } = body;
  if (!isVersion(version) || !isBytes(bytes) || !isDigest(sha256)) return null;
  if (url !== webAppOrigin + "/desktop/updates/" + version + "/Vorpin.pkg") return null;
  return { version, name: "Vorpin.pkg", url, bytes, sha256 };
}

function platformFiles(key: keyof typeof PLATFORM_SUFFIXES, entry: unknown, webAppOrigin: string): { version: string; files: ReleaseFile[] } | null {
  if (!isObject(entry) || !isVersion(entry.version) || !Array.isArray(entry.files)) return null;
  const version = entry.version;
  const suffixes = PLATFORM_SUFFIXES[key];
  if (entry.files.length !== suffixes.length) return null;
  const files: ReleaseFile[] = [];
  for (const file of entry.files) {
    if (!isObject(file)) return null;
    const { name, url, bytes, sha256 } = file;
    if (typeof name !== "string" || !NAME.test(name) || !isBytes(bytes) || !isDigest(sha256)) return null;
    if (url !== webAppOrigin + "/desktop/updates/" + version + "/" + key + "/" + name) return null;
    files.push({ name, url, bytes, sha256 });
  }
  // Each expected suffix names exactly one file.
  for (const suffix of suffixes) {
    if (files.filter((f) => f.name.endsWith(suffix)).length !== 1) return null;
  }
  return { version, files };
}

const formatOf = (name: string): LinuxFormat => FORMATS[Object.keys(FORMATS).find((s) => name.endsWith(s))!]!;

export function parsePlatformManifest(body: unknown, webAppOrigin: string): PlatformRelease | null {
  if (!isObject(body) || !isVersion(body.version) || !isObject(body.platforms)) return null;
  const { platforms } = body;
  const windows = platformFiles("windows-x64", platforms["windows-x64"], webAppOrigin);
  const x64 = platformFiles("linux-x64", platforms["linux-x64"], webAppOrigin);
  const arm64 = platformFiles("linux-arm64", platforms["linux-arm64"], webAppOrigin);
  if (!windows || !x64 || !arm64 || x64.version !== arm64.version) return null;
  const windowsEntry = platforms["windows-x64"] as Record<string, unknown>;
  return {
    windows: { version: windows.version, files: windows.files, storeAvailable: windowsEntry.storeAvailable === true },
    linux: {
      version: x64.version,
      files: [
        ...x64.files.map((f) => ({ ...f, arch: "x64" as const, format: formatOf(f.name) })),
        ...arm64.files.map((f) => ({ ...f, arch: "arm64" as const, format: formatOf(f.name) })),
      ],
    },
  };
}

/** A size in whole megabytes, rounded up: a 1-byte file is 1 MB. */
export function sizeInMb(bytes: number): number {
  return Math.ceil(bytes / 1_048_576);
}
