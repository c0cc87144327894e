// Which stage the call room shows: the people stage, a main tile with a strip
// of the others, or the fitted grid of everyone.
import type { CallPerson } from "../../call/callMedia.js";

export type Layout = "grid" | "speaker";

export interface TileSpec {
  key: string;
  person: CallPerson;
  source: "camera" | "screen";
}

export type Stage =
  | { kind: "people" }
  | { kind: "main"; main: TileSpec; strip: TileSpec[] }
  | { kind: "grid"; tiles: TileSpec[] };

export interface StageInput {
  live: boolean;
  /** People are being rung and nobody answered yet. */
  dialing: boolean;
  voice: boolean;
  /** Local participant first. */
  people: readonly CallPerson[];
  layout: Layout;
  pinned: string | null;
  /** The last remote participant who spoke. */
  lastSpeaker: string | null;
}

const camera = (p: CallPerson): TileSpec => ({ key: p.identity + ":camera", person: p, source: "camera" });
const screen = (p: CallPerson): TileSpec => ({ key: p.identity + ":screen", person: p, source: "screen" });

/** Everyone's camera tile, and a tile for each screen share after its sharer's. */
export function allTiles(people: readonly CallPerson[]): TileSpec[] {
  return people.flatMap((p) => (p.screen ? [camera(p), screen(p)] : [camera(p)]));
}

/** A voice call where nobody shares a screen or camera. */
export function voiceOnly(voice: boolean, people: readonly CallPerson[]): boolean {
  return voice && !people.some((p) => p.screen || p.camera);
}

export function chooseStage(s: StageInput): Stage {
  const { people } = s;
  const me = people.find((p) => p.isLocal);
  const remote = people.filter((p) => !p.isLocal);
  const sharing = people.filter((p) => p.screen);
  const nobodyShows = sharing.length === 0 && !remote.some((p) => p.camera);
  if (!s.live || s.dialing || (nobodyShows && (voiceOnly(s.voice, people) || people.length <= 2 || !me?.camera))) return { kind: "people" };
  const tiles = allTiles(people);
  const pinned = s.pinned ? people.find((p) => p.identity === s.pinned) : undefined;
  let main: TileSpec | undefined;
  if (pinned) main = pinned.screen ? screen(pinned) : camera(pinned);
  else if (sharing.length === 0 && s.layout === "speaker" && people.length > 1) {
    const speaker = remote.find((p) => p.identity === s.lastSpeaker) ?? remote[0];
    if (speaker) main = camera(speaker);
  } else if (sharing.length > 0) main = screen(sharing[0]!);
  if (!main) return { kind: "grid", tiles };
  return { kind: "main", main, strip: tiles.filter((t) => t.key !== main!.key) };
}
