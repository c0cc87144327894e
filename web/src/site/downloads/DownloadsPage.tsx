import { Download } from "lucide-react";
import { useState } from "react";
import { appLink } from "../../app/publicSite/index.js";
import { SitePage } from "../chrome/SitePage.js";
import { SiteLink } from "../chrome/SiteLink.js";
import type { Release } from "./defaultRelease.js";
import type { LinuxArch, LinuxFormat, ReleaseFile } from "./releaseManifest.js";
import { sizeInMb } from "./releaseManifest.js";
import { StoreBadge } from "./StoreBadge.js";
import { useRelease } from "./useRelease.js";
import "./downloads.css";

const LINUX_FORMATS: { format: LinuxFormat; text: string }[] = [
  { format: "DEB", text: "Ubuntu 24.04 or later and compatible distributions" },
  { format: "RPM", text: "For RPM based distributions" },
  { format: "AppImage", text: "Run without a system-wide install" },
];

function Digest({ file }: { file: ReleaseFile }) {
  return (
    <details className="download-digest">
      <summary className="pointer">SHA-256 file hash</summary>
      <code className="block">{file.sha256}</code>
    </details>
  );
}

function MacSection({ mac }: Pick<Release, "mac">) {
  return (
    <section className="download-section card site-card border-box" id="mac-download" aria-labelledby="mac-title">
      <div className="toolbar download-head gap-3">
        <img src="/platforms/apple.svg" alt="" width={28} height={28} className="download-icon rounded-md" />
        <h2 id="mac-title">Vorpin for Mac</h2>
        <span className="site-badge inline-row gap-1 rounded-pill bg-vor-tint text-vor text-12 bold nowrap">Desktop release</span>
      </div>
      <a className="button button-primary button-lg download-primary" href={mac.url} download="Vorpin.pkg">
        <Download size={18} aria-hidden />
        Download for Mac (.pkg)
      </a>
      <p className="download-meta quiet break-anywhere">{"Version " + mac.version + " · " + sizeInMb(mac.bytes) + " MB"}</p>
      <p className="download-meta quiet break-anywhere">macOS 13 or later · Apple Silicon and Intel</p>
      <p className="download-meta quiet break-anywhere">
        SHA-256 <code className="download-selectable">{mac.sha256}</code>
      </p>
      <ol className="download-steps stack gap-1">
        <li>Open Vorpin.pkg from your Downloads folder.</li>
        <li>Follow the installer. It puts Vorpin in Applications.</li>
        <li>Open Vorpin and sign in, in your browser when it asks.</li>
        <li>Keep it in the Dock: calls ring and messages arrive even when the window is closed.</li>
      </ol>
      <p className="download-hint quiet text-14">To remove Vorpin, quit it from the menu bar and move it from Applications to the Bin.</p>
    </section>
  );
}

function WindowsSection({ windows }: Pick<Release["platforms"], "windows">) {
  return (
    <section className="download-section card site-card border-box" id="windows-download" aria-labelledby="windows-title">
      <div className="toolbar download-head gap-3">
        <img src="/platforms/microsoft-store.svg" alt="" width={28} height={28} className="download-icon rounded-md" />
        <h2 id="windows-title">Vorpin for Windows</h2>
        <span className="site-badge inline-row gap-1 rounded-pill bg-vor-tint text-vor text-12 bold nowrap">Desktop release</span>
      </div>
      <p className="download-meta quiet break-anywhere">{"Version " + windows.version + " · Intel / AMD (x64). Choose a standalone installer below."}</p>
      {windows.storeAvailable ? (
        <div className="download-store">
          <StoreBadge store="microsoft-store" />
        </div>
      ) : null}
      <ul className="download-files grid gap-3 unpadded">
        {windows.files.map((file) => (
          <li key={file.name} className="download-file stack items-start gap-2 min-w-0 bg-subtle rounded-lg pad-4">
            <strong>{file.name.endsWith(".msi") ? "MSI package" : "Setup installer"}</strong>
            <span className="download-file-name quiet text-13 break-anywhere">{file.name}</span>
            <a className="button button-secondary button-md" href={file.url} download={file.name}>
              <Download size={16} aria-hidden />
              {"Download (" + sizeInMb(file.bytes) + " MB)"}
            </a>
            <Digest file={file} />
          </li>
        ))}
      </ul>
      <p className="download-hint quiet text-14">
        The standalone installers carry no Windows publisher certificate yet, so Windows may ask you to confirm before it runs them.
      </p>
      <p className="download-hint quiet text-14">To remove Vorpin, open Settings, Apps, Installed apps, and choose Uninstall next to Vorpin.</p>
    </section>
  );
}

function LinuxSection({ linux }: Pick<Release["platforms"], "linux">) {
  const [arch, setArch] = useState<LinuxArch>("x64");
  const files = linux.files.filter((f) => f.arch === arch);
  return (
    <section className="download-section card site-card border-box" id="linux-download" aria-labelledby="linux-title">
      <div className="toolbar download-head gap-3">
        <img src="/platforms/linux-solid.svg" alt="" width={28} height={28} className="download-icon rounded-md download-icon-light" />
        <h2 id="linux-title">Vorpin for Linux</h2>
        <span className="site-badge inline-row gap-1 rounded-pill bg-vor-tint text-vor text-12 bold nowrap">Desktop release</span>
      </div>
      <p className="download-meta quiet break-anywhere">{"Version " + linux.version + ". Choose the package for your Linux distribution and processor."}</p>
      <div className="download-arch inline-flex bg-subtle rounded-md" role="group" aria-label="Processor">
        {(
          [
            ["x64", "Intel / AMD (x64)"],
            ["arm64", "ARM64"],
          ] as const
        ).map(([value, label]) => (
          <button className="pointer rounded-sm pad-2-4 quiet" key={value} type="button" aria-pressed={arch === value} onClick={() => setArch(value)}>
            {label}
          </button>
        ))}
      </div>
      {files.length > 0 ? (
        <>
          <ul className="download-files grid gap-3 unpadded download-files-three">
            {LINUX_FORMATS.map(({ format, text }) => {
              const file = files.find((f) => f.format === format);
              if (!file) return null;
              return (
                <li key={format} className="download-file stack items-start gap-2 min-w-0 bg-subtle rounded-lg pad-4">
                  <strong>{format}</strong>
                  <span className="text-14">{text}</span>
                  <span className="download-file-name quiet text-13 break-anywhere">{file.name}</span>
                  <a className="button button-secondary button-md" href={file.url} download={file.name}>
                    <Download size={16} aria-hidden />
                    {"Download (" + sizeInMb(file.bytes) + " MB)"}
                  </a>
                  <Digest file={file} />
                </li>
              );
            })}
          </ul>
          <details className="download-install">
            <summary className="pointer">Installation and removal</summary>
            <p className="text-14">Debian, Ubuntu and their relatives:</p>
            <pre className="site-code rounded-lg" tabIndex={0}>sudo apt install ./Vorpin*.deb</pre>
            <p className="text-14">Fedora and other RPM based distributions:</p>
            <pre className="site-code rounded-lg" tabIndex={0}>sudo dnf install ./Vorpin*.rpm</pre>
            <p className="text-14">
              The AppImage runs without installing: make it executable and open it. WebKitGTK 4.1, xdg-utils and your distribution’s desktop media
              services are required. Without FUSE, start it like this:
            </p>
            <pre className="site-code rounded-lg" tabIndex={0}>APPIMAGE_EXTRACT_AND_RUN=1 ./Vorpin*.AppImage</pre>
            <p className="text-14">To remove Vorpin:</p>
            <pre className="site-code rounded-lg" tabIndex={0}>{"sudo apt remove vorpin\nsudo dnf remove vorpin"}</pre>
          </details>
        </>
      ) : null}
    </section>
  );
}

export function DownloadsPage() {
  const release = useRelease();
  return (
    <SitePage
      title="Downloads · Vorpin"
      description="Download Vorpin for Mac, Windows and Linux, or get the iPhone and Android apps. Your workspaces, calls and alerts wherever you work."
    >
      <section className="site-hero site-column full-width border-box">
        <p className="site-eyebrow text-vor text-13 bold">Downloads</p>
        <h1 className="site-title flush">Vorpin, wherever you work.</h1>
        <p className="site-lead quiet text-18">
          The desktop app keeps calls ringing and messages arriving when the window is closed, and shares your screen in meetings. The phone apps keep
          your team in your pocket.
        </p>
      </section>
      <div className="site-column full-width border-box downloads stack gap-5">
        <div className="download-mobile grid gap-5">
          <section className="download-section card site-card border-box" aria-labelledby="iphone-title">
            <h2 id="iphone-title">Vorpin for iPhone</h2>
            <StoreBadge store="app-store" />
          </section>
          <section className="download-section card site-card border-box" aria-labelledby="android-title">
            <h2 id="android-title">Vorpin for Android</h2>
            <StoreBadge store="google-play" />
          </section>
        </div>
        <MacSection mac={release.mac} />
        <WindowsSection windows={release.platforms.windows} />
        <LinuxSection linux={release.platforms.linux} />
        <p className="download-elsewhere">
          {"On another device? "}
          <SiteLink to={appLink("/signin")}>Use Vorpin in your browser</SiteLink>
        </p>
      </div>
    </SitePage>
  );
}
