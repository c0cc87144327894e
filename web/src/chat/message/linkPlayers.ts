// Players for video and music links in a message. A player's address is always
// the provider's fixed embed address with an id that passed its check, never
// the link itself.

export type PlayerProvider = "youtube" | "vimeo" | "spotify" | "loom";

export interface LinkPlayer {
  provider: PlayerProvider;
  /** The link as written in the message (for the preview request). */
  url: string;
  /** The embed player's address. */
  src: string;
  /** CSS aspect ratio, or null with a fixed height. */
  ratio: string | null;
  height: number | null;
  label: string;
  key: string;
}

function setting(value: unknown, fallback: string): string {
  return typeof value === "string" && /^https:\/\/[^\s]+$/.test(value.trim()) ? value.trim() : fallback;
}

// Embed player addresses are build settings; the id is appended to each.
const env = import.meta.env;
export const embedBases = {
  youtube: setting(env.VITE_EMBED_YOUTUBE, "https://www.youtube-nocookie.com/embed/"),
  vimeo: setting(env.VITE_EMBED_VIMEO, "https://player.vimeo.com/video/"),
  spotify: setting(env.VITE_EMBED_SPOTIFY, "https://open.spotify.com/embed/"),
  loom: setting(env.VITE_EMBED_LOOM, "https://www.loom.com/embed/"),
};

const MAX_PLAYERS = 2;
const YOUTUBE_ID = /^[A-Za-z0-9_-]{6,64}$/;
const LINK = /https?:\/\/[^\s<>"'`]+/gi;

function youtube(url: URL, host: string): LinkPlayer | null {
  let id: string | null = null;
  let shorts = false;
  const segments = url.pathname.split("/").filter(Boolean);
  if (host === "youtu.be") id = segments[0] ?? null;
  else if (host === "youtube.com" || host === "music.youtube.com") {
    if (url.pathname === "/watch") id = url.searchParams.get("v");
    else if (segments.length >= 2 && ["shorts", "embed", "live"].includes(segments[0]!)) {
      id = segments[1]!;
      shorts = segments[0] === "shorts";
    }
  }
  if (!id || !YOUTUBE_ID.test(id)) return null;
  const t = /^(\d+)s?$/.exec(url.searchParams.get("t") ?? "");
  const query = new URLSearchParams({ autoplay: "1", rel: "0" });
  if (t) query.set("start", String(Number(t[1])));
  return {
    provider: "youtube", url: url.href, src: `${embedBases.youtube}${id}?${query}`, ratio: shorts ? "9 / 16" : "16 / 9", height: null,
    label: "YouTube video", key: `youtube:${id}`,
  };
}

function vimeo(url: URL, host: string): LinkPlayer | null {
  if (host !== "vimeo.com") return null;
  const id = url.pathname.split("/").filter(Boolean)[0] ?? "";
  if (!/^\d{5,12}$/.test(id)) return null;
  return {
    provider: "vimeo", url: url.href, src: `${embedBases.vimeo}${id}?autoplay=1`, ratio: "16 / 9", height: null, label: "Vimeo video",
    key: `vimeo:${id}`,
  };
}

const SPOTIFY_KINDS = ["track", "album", "playlist", "episode", "show"];

function spotify(url: URL, host: string): LinkPlayer | null {
  if (host !== "open.spotify.com") return null;
  const segments = url.pathname.split("/").filter(Boolean);
  if (segments[0]?.startsWith("intl-")) segments.shift();
  const [kind, id] = segments;
  if (!kind || !SPOTIFY_KINDS.includes(kind) || !id || !/^[A-Za-z0-9]{10,30}$/.test(id)) return null;
  return {
    provider: "spotify", url: url.href, src: `${embedBases.spotify}${kind}/${id}?autoplay=1`, ratio: null,
    height: kind === "track" || kind === "episode" ? 152 : 352, label: `Spotify ${kind}`, key: `spotify:${kind}:${id}`,
  };
}

function loom(url: URL, host: string): LinkPlayer | null {
  if (host !== "loom.com") return null;
  const segments = url.pathname.split("/").filter(Boolean);
  const at = segments.findIndex((s) => s === "share" || s === "embed");
  const id = at >= 0 ? segments[at + 1] : undefined;
  if (!id || !/^[0-9a-f]{32}$/.test(id)) return null;
  return {
    provider: "loom", url: url.href, src: `${embedBases.loom}${id}?autoplay=1`, ratio: "16 / 9", height: null, label: "Loom recording",
    key: `loom:${id}`,
  };
}

export function playerFor(link: string): LinkPlayer | null {
  let url: URL;
  try {
    url = new URL(link.replace(/[.,;:!?]+$/, ""));
  } catch {
    return null;
  }
  if (url.protocol !== "https:" && url.protocol !== "http:") return null;
  const host = url.hostname.toLowerCase().replace(/^(www|m)\./, "");
  return youtube(url, host) ?? vimeo(url, host) ?? spotify(url, host) ?? loom(url, host);
}

/** Up to two distinct players among the message's links, in the order written. */
export function findLinkPlayers(body: string): LinkPlayer[] {
  const found: LinkPlayer[] = [];
  for (const match of body.matchAll(LINK)) {
    const player = playerFor(match[0]);
    if (!player || found.some((p) => p.key === player.key)) continue;
    found.push(player);
    if (found.length === MAX_PLAYERS) break;
  }
  return found;
}

/** What the frame may do: run the player, keep its own origin, present, and open its own links as ordinary pages. */
export const PLAYER_SANDBOX = "allow-scripts allow-same-origin allow-presentation allow-popups allow-popups-to-escape-sandbox";
export const PLAYER_ALLOW = "autoplay; encrypted-media; fullscreen; picture-in-picture; clipboard-write";

export function previewPath(link: string): string {
  return `/embeds/preview?url=${encodeURIComponent(link)}`;
}
