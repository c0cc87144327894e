// Addresses of meeting pages in the workspace address form the current page uses.

/** `path` (beginning "/p/" + short id) with the workspace written as the current page writes it. */
export function keepWorkspaceForm(path: string, currentPath: string): string {
  const url = new URL(path, "http://in-app");
  const short = /^\/p\/([^/]+)/.exec(url.pathname)?.[1];
  const here = /^\/p\/([^/]+)/.exec(currentPath)?.[1];
  if (short && here && here !== short && here.startsWith(short + "-")) url.pathname = url.pathname.replace(`/p/${short}`, `/p/${here}`);
  return url.pathname + url.search + url.hash;
}

/** The meeting page's address, in the workspace address form the current page uses. */
export function meetingPath(currentPath: string, base: string, meetingId: string): string {
  return keepWorkspaceForm(`${base}/meetings/${meetingId}`, currentPath);
}

/** An in-app address with query keys set (replacing any of the same name). */
export function withQuery(path: string, keys: Record<string, string>): string {
  const url = new URL(path, "http://in-app");
  for (const [k, v] of Object.entries(keys)) url.searchParams.set(k, v);
  return url.pathname + url.search + url.hash;
}
