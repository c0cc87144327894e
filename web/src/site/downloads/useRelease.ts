import { useEffect, useState } from "react";
import { siteHosts } from "../../app/publicSite/index.js";
import { defaultRelease, type Release } from "./defaultRelease.js";
import { parseMacManifest, parsePlatformManifest, readManifestText } from "./releaseManifest.js";

export const MAC_MANIFEST = "/desktop/updates/downloads.json";
export const PLATFORM_MANIFEST = "/desktop/updates/platform-downloads.json";

async function readManifest(path: string, signal: AbortSignal): Promise<unknown> {
  const answer = await fetch(path, { cache: "no-store", signal });
  if (!answer.ok) {
    void answer.body?.cancel().catch(() => {});
    return null;
  }
  return readManifestText(await answer.text());
}

/**
 * The release to offer: the page's own copy, replaced per manifest by one that
 * passes every check. Failures keep the copy, silently.
 */
export function useRelease(origin: string = siteHosts.webAppOrigin ?? ""): Release {
  const [release, setRelease] = useState(() => defaultRelease(origin));
  useEffect(() => {
    const abort = new AbortController();
    readManifest(MAC_MANIFEST, abort.signal).then(
      (body) => {
        const mac = parseMacManifest(body, origin);
        if (mac && !abort.signal.aborted) setRelease((r) => ({ ...r, mac }));
      },
      () => {},
    );
    readManifest(PLATFORM_MANIFEST, abort.signal).then(
      (body) => {
        const platforms = parsePlatformManifest(body, origin);
        if (platforms && !abort.signal.aborted) setRelease((r) => ({ ...r, platforms }));
      },
      () => {},
    );
    return () => abort.abort();
  }, [origin]);
  return release;
}
