// The records of a board's shared document and the presence of each client.

export type ObjectKind =
  | "sticky" | "shape" | "text" | "frame" | "arrow" | "stroke" | "task" | "message" | "file" | "media";

export type ShapeKind =
  | "rect" | "ellipse" | "diamond" | "triangle" | "pill" | "parallelogram" | "hexagon" | "cylinder" | "star" | "cloud";

export type ConnectorRoute = "straight" | "curve" | "elbow";
export type EndMark = "none" | "arrow" | "dot";

/** One object as the screen reads it: the stored keys plus its id. */
export interface BoardObject {
  id: string;
  t: ObjectKind;
  x: number;
  y: number;
  w: number;
  h: number;
  z: number;
  r?: number;
  c?: string;
  text?: string;
  fs?: number;
  al?: "left" | "center" | "right";
  k?: ShapeKind;
  fill?: "none" | "white" | "tint" | "solid";
  sw?: number;
  dash?: "dashed" | "dotted";
  pts?: number[];
  pr?: number[];
  hl?: boolean;
  route?: ConnectorRoute;
  from?: string;
  to?: string;
  hs?: EndMark;
  he?: EndMark;
  g?: string;
  lock?: boolean;
  mm?: string;
  pid?: string;
  ref?: string;
  kind?: "photo" | "video";
  name?: string;
  u?: number;
  by?: string;
}

/** What a write may set: any key but the id; undefined deletes the key. */
export type ObjectPatch = { [K in Exclude<keyof BoardObject, "id">]?: BoardObject[K] | undefined };

export interface BoardComment {
  id: string;
  x: number;
  y: number;
  on?: string;
  dx?: number;
  dy?: number;
  by: string;
  name: string;
  at: number;
  text: string;
  resolved?: boolean;
}

export interface BoardReply {
  id: string;
  c: string;
  by: string;
  name: string;
  at: number;
  text: string;
}

export interface BoardTimer {
  end: number;
  dur: number;
  by: string;
  left?: number;
}

export interface BoardVote {
  id: string;
  per: 1 | 3 | 5 | 10;
  by: string;
  name: string;
  at: number;
  active: boolean;
}

export interface BoardSession {
  timer?: BoardTimer;
  vote?: BoardVote;
}

export interface PresenceUser {
  id: string;
  name: string;
  agent?: boolean;
  face?: number;
}

export interface BoardPresence {
  user?: PresenceUser;
  cursor?: { x: number; y: number } | null;
  selection?: string[];
  view?: { x: number; y: number; w: number; h: number };
  spot?: boolean;
  present?: string;
  react?: { e: string; n: number; x: number; y: number };
  chat?: string;
}

export interface Peer {
  clientId: number;
  user: PresenceUser;
  cursor: { x: number; y: number } | null;
  selection: string[];
  view?: BoardPresence["view"];
  spot?: boolean;
  present?: string;
  react?: BoardPresence["react"];
  chat?: string;
}

export type BoardStatus = "connecting" | "live" | "offline";

/** A view of the board: board point p shows at (p.x·z + x, p.y·z + y). */
export interface Viewport {
  x: number;
  y: number;
  z: number;
}

export const MIN_ZOOM = 0.05;
export const MAX_ZOOM = 6;

export const clampZoom = (z: number) => Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, z));

/** Maps whose values are replaced whole. */
export type SharedMapName = "comments" | "replies" | "session" | "votes";

/** Kinds picked by a click, the hit test and voting (connectors and strokes are picked by their line). */
export const isPickable = (o: Pick<BoardObject, "t">) => o.t !== "arrow" && o.t !== "stroke";
export const isTextEditable = (o: Pick<BoardObject, "t">) =>
  o.t === "sticky" || o.t === "shape" || o.t === "frame" || o.t === "text" || o.t === "arrow";
export const isRotatable = (o: Pick<BoardObject, "t">) =>
  o.t !== "frame" && o.t !== "arrow" && o.t !== "task" && o.t !== "message" && o.t !== "file";
export const isLiveCard = (o: Pick<BoardObject, "t">) =>
  o.t === "task" || o.t === "message" || o.t === "file" || o.t === "media";

export const NOTE_COLOURS = ["marmalade", "lemon", "vor", "mint", "blueberry", "grey", "plain"] as const;
export const INK_COLOURS = ["ink", "vor", "amber", "yellow", "ok", "agent", "grey"] as const;
export const HIGHLIGHTER_COLOURS = ["yellow", "vor", "ok", "agent"] as const;
