// Mind maps: the tree that `pid` makes, its layout, and the records a new branch writes.
import type { BoardObject, ObjectPatch } from "../model/types.js";
import { centre } from "../geometry/boxes.js";
import { endsBox } from "../geometry/connectors.js";

export const SIBLING_GAP = 18;
export const CHILD_GAP = 72;
export const MAX_DEPTH = 40;
export const BRANCH_COLOURS = ["agent", "ok", "vor", "amber", "grey"] as const;

export interface NodeStyle {
  k: "pill";
  fill: "solid" | "tint" | "white";
  fs: number;
  w: number;
  h: number;
}

export function levelStyle(level: number): NodeStyle {
  if (level <= 0) return { k: "pill", fill: "solid", fs: 22, w: 240, h: 72 };
  if (level === 1) return { k: "pill", fill: "tint", fs: 17, w: 190, h: 54 };
  return { k: "pill", fill: "white", fs: 15, w: 170, h: 46 };
}

/** Children of a node: objects other than connectors whose parent it is, top to bottom. */
export function childrenOf(id: string, objects: Iterable<BoardObject>): BoardObject[] {
  const out: BoardObject[] = [];
  for (const o of objects) if (o.t !== "arrow" && o.pid === id) out.push(o);
  return out.sort((a, b) => a.y - b.y);
}

/** Steps up by `pid` to the root, at most the depth limit; 0 for a node outside any map. */
export function depthOf(o: BoardObject, objects: ReadonlyMap<string, BoardObject>): number {
  let depth = 0;
  let at = o;
  while (at.pid && depth < MAX_DEPTH) {
    const parent = objects.get(at.pid);
    if (!parent) break;
    depth += 1;
    at = parent;
  }
  return depth;
}

type Moves = [string, { x: number; y: number }][];

/** New places for every node of the map but the root: each subtree stacked to the right of its parent, centred on it. */
export function layoutMindMap(rootId: string, objects: ReadonlyMap<string, BoardObject>): Moves {
  const root = objects.get(rootId);
  if (!root) return [];
  const all = [...objects.values()];
  const kids = new Map<string, BoardObject[]>();
  const kidsOf = (id: string) => {
    let list = kids.get(id);
    if (!list) kids.set(id, (list = childrenOf(id, all)));
    return list;
  };
  const heights = new Map<string, number>();
  const height = (o: BoardObject, depth: number): number => {
    const known = heights.get(o.id);
    if (known !== undefined) return known;
    const list = depth < MAX_DEPTH ? kidsOf(o.id) : [];
    const stacked = list.reduce((sum, c) => sum + height(c, depth + 1), 0) + SIBLING_GAP * Math.max(0, list.length - 1);
    const h = Math.max(o.h, list.length > 0 ? stacked : 0);
    heights.set(o.id, h);
    return h;
  };
  const moves: Moves = [];
  const placed = new Set<string>([rootId]);
  const place = (o: BoardObject, x: number, top: number, depth: number) => {
    const sub = height(o, depth);
    const nodeX = o.id === rootId ? o.x : Math.round(x);
    if (o.id !== rootId) moves.push([o.id, { x: nodeX, y: Math.round(top + sub / 2 - o.h / 2) }]);
    if (depth >= MAX_DEPTH) return;
    const list = kidsOf(o.id).filter((c) => !placed.has(c.id));
    const stacked = list.reduce((sum, c) => sum + height(c, depth + 1), 0) + SIBLING_GAP * Math.max(0, list.length - 1);
    let y = top + (sub - stacked) / 2;
    for (const c of list) {
      placed.add(c.id);
      place(c, nodeX + o.w + CHILD_GAP, y, depth + 1);
      y += height(c, depth + 1) + SIBLING_GAP;
    }
  };
  const sub = height(root, 0);
  place(root, root.x, root.y + root.h / 2 - sub / 2, 0);
  return moves;
}

export interface BranchPlan {
  /** Written in one change: the anchor made a root when needed, the node, its connector, then the layout's moves. */
  writes: [string, ObjectPatch][];
  nodeId: string;
}

/** What adding a child (or a sibling) to a node writes; null when the node is gone or cannot carry a map. */
export function planBranch(id: string, kind: "child" | "sibling", objects: ReadonlyMap<string, BoardObject>, top: number, newId: () => string): BranchPlan | null {
  const node = objects.get(id);
  if (!node || node.t === "arrow" || node.t === "stroke" || node.t === "frame") return null;
  const parent = kind === "sibling" && node.pid ? objects.get(node.pid) : undefined;
  const anchor = parent ?? node;
  const inMap = anchor.mm !== undefined;
  const rootId = anchor.mm ?? anchor.id;
  const level = (inMap ? depthOf(anchor, objects) : 0) + 1;
  const kids = childrenOf(anchor.id, objects.values());
  const colour = level === 1 ? BRANCH_COLOURS[kids.length % BRANCH_COLOURS.length]! : (anchor.c ?? "ink");
  const style = levelStyle(level);
  const last = kids.reduce<BoardObject | null>((a, b) => (a === null || b.y >= a.y ? b : a), null);
  const nodeId = newId();
  const made: BoardObject = {
    id: nodeId, t: "shape", ...style, c: colour, text: "", x: Math.round(anchor.x + anchor.w + CHILD_GAP),
    y: Math.round(last ? last.y + last.h + SIBLING_GAP : anchor.y), z: top, mm: rootId, pid: anchor.id,
  };
  const { id: _node, ...nodeFields } = made;
  const tie = { t: "arrow" as const, route: "curve" as const, from: anchor.id, to: nodeId, he: "none" as const, c: colour, sw: level === 1 ? 3.5 : 2.5, mm: rootId, z: top + 1 };
  const after = new Map(objects);
  const rooted: BoardObject = inMap ? anchor : { ...anchor, mm: anchor.id };
  after.set(anchor.id, rooted);
  after.set(nodeId, made);
  const moves = layoutMindMap(rootId, after);
  for (const [mid, to] of moves) after.set(mid, { ...after.get(mid)!, ...to });
  const writes: [string, ObjectPatch][] = [];
  if (!inMap) writes.push([anchor.id, { mm: anchor.id }]);
  writes.push([nodeId, nodeFields]);
  writes.push([newId(), { ...tie, ...endsBox(centre(rooted), centre(after.get(nodeId)!)) }]);
  for (const m of moves) writes.push(m);
  // The map's connectors follow the nodes that moved.
  const moved = new Set(moves.map(([mid]) => mid));
  for (const o of after.values()) {
    if (o.t !== "arrow" || o.mm !== rootId || !o.from || !o.to || !(moved.has(o.from) || moved.has(o.to))) continue;
    const a = after.get(o.from);
    const b = after.get(o.to);
    if (a && b) writes.push([o.id, endsBox(centre(a), centre(b))]);
  }
  return { writes, nodeId };
}
