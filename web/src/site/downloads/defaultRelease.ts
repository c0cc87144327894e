// The release the page carries itself (1.0.35), shown offline, inside the shell
// and whenever the manifests cannot be read or fail their checks.
import { siteHosts } from "../../app/publicSite/index.js";
import type { LinuxFile, MacRelease, PlatformRelease, ReleaseFile } from "./releaseManifest.js";

const VERSION = "1.0.35";

// Release data of the build: each file's published SHA-256 digest goes here with the
// release. This build has no published installers, so the digests are left empty
// (all zeros) rather than made up.
const UNPUBLISHED = "0".repeat(64);

function file(origin: string, key: string | null, name: string, bytes: number): ReleaseFile {
  return { name, url: origin + "/desktop/updates/" + VERSION + "/" + (key ? key + "/" : "") + name, bytes, sha256: UNPUBLISHED };
}

export interface Release {
  mac: MacRelease;
  platforms: PlatformRelease;
}

export function defaultRelease(origin: string = siteHosts.webAppOrigin ?? ""): Release {
  const linux = (arch: LinuxFile["arch"], key: string, rows: [string, number, LinuxFile["format"]][]): LinuxFile[] =>
    rows.map(([name, bytes, format]) => ({ ...file(origin, key, name, bytes), arch, format }));
  return {
    mac: { version: VERSION, ...file(origin, null, "Vorpin.pkg", 88_407_883) },
    platforms: {
      windows: {
        version: VERSION,
        storeAvailable: true,
        files: [
          file(origin, "windows-x64", "Vorpin_1.0.35_x64_en-US.msi", 43_159_552),
          file(origin, "windows-x64", "Vorpin_1.0.35_x64-setup.exe", 41_792_634),
        ],
      },
      linux: {
        version: VERSION,
        files: [
          ...linux("x64", "linux-x64", [
            ["Vorpin_1.0.35_amd64.AppImage", 207_555_064, "AppImage"],
            ["Vorpin_1.0.35_amd64.deb", 43_969_130, "DEB"],
            ["Vorpin-1.0.35-1.x86_64.rpm", 46_645_964, "RPM"],
          ]),
          ...linux("arm64", "linux-arm64", [
            ["Vorpin_1.0.35_aarch64.AppImage", 199_043_592, "AppImage"],
            ["Vorpin_1.0.35_arm64.deb", 43_835_234, "DEB"],
            ["Vorpin-1.0.35-1.aarch64.rpm", 46_841_873, "RPM"],
          ]),
        ],
      },
    },
  };
}
