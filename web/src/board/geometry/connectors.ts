// Where a connector's ends sit and how each of its three routes is drawn.
import type { BoardObject } from "../model/types.js";
import { centre, segmentDistance, round1, type Box, type Point } from "./boxes.js";

export interface ConnectorGeometry {
  s: Point;
  e: Point;
  d: string;
  /** Direction the start mark points, radians. */
  as: number;
  ae: number;
  mid: Point;
  box: Box;
}

const GAP = 8;
const TINY = 0.001;

/** The point on an object's outline toward q, 8 units further out; rotation is not taken into account. */
export function outlineAnchor(o: BoardObject, q: Point): Point {
  const c = centre(o);
  let dx = q.x - c.x;
  let dy = q.y - c.y;
  if (Math.abs(dx) < TINY && Math.abs(dy) < TINY) {
    dx = 0;
    dy = -1;
  }
  const a = o.w / 2;
  const b = o.h / 2;
  let k: number;
  if (o.t === "shape" && o.k === "ellipse") k = 1 / Math.sqrt((dx * dx) / (a * a) + (dy * dy) / (b * b));
  else if (o.t === "shape" && (o.k === "diamond" || o.k === "star")) k = 1 / (Math.abs(dx) / a + Math.abs(dy) / b);
  else {
    const kx = Math.abs(dx) < TINY ? Infinity : a / Math.abs(dx);
    const ky = Math.abs(dy) < TINY ? Infinity : b / Math.abs(dy);
    k = Math.min(kx, ky);
  }
  const len = Math.hypot(dx, dy);
  return { x: c.x + dx * k + (dx / len) * GAP, y: c.y + dy * k + (dy / len) * GAP };
}

export type Side = "l" | "r" | "t" | "b";

export function sideAnchor(o: Box, side: Side): Point {
  switch (side) {
    case "l":
      return { x: o.x - GAP, y: o.y + o.h / 2 };
    case "r":
      return { x: o.x + o.w + GAP, y: o.y + o.h / 2 };
    case "t":
      return { x: o.x + o.w / 2, y: o.y - GAP };
    case "b":
      return { x: o.x + o.w / 2, y: o.y + o.h + GAP };
  }
}

/** The two free ends stored in a connector. */
export function freeEnds(c: BoardObject): [Point, Point] {
  const p = c.pts && c.pts.length >= 4 ? c.pts : [0, 0, c.w, c.h];
  return [
    { x: c.x + p[0]!, y: c.y + p[1]! },
    { x: c.x + p[2]!, y: c.y + p[3]! },
  ];
}

type Lookup = (id: string) => BoardObject | undefined;

const lookupOf = (objects: ReadonlyMap<string, BoardObject> | Lookup): Lookup =>
  typeof objects === "function" ? objects : (id) => objects.get(id);

function boxAround(points: Point[]): Box {
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x, y, w: Math.max(...xs) - x, h: Math.max(...ys) - y };
}

export function routeConnector(c: BoardObject, objects: ReadonlyMap<string, BoardObject> | Lookup): ConnectorGeometry {
  const get = lookupOf(objects);
  const [freeStart, freeEnd] = freeEnds(c);
  const from = c.from !== undefined ? get(c.from) : undefined;
  const to = c.to !== undefined ? get(c.to) : undefined;
  const O = from && from.id !== c.id ? from : undefined;
  const S = to && to.id !== c.id ? to : undefined;
  const u = O ? centre(O) : freeStart;
  const v = S ? centre(S) : freeEnd;
  const route = c.route ?? "straight";
  let across = Math.abs(v.x - u.x) >= Math.abs(v.y - u.y);
  let s: Point;
  let e: Point;
  if (route === "elbow") {
    if (O && S) {
      const hGap = Math.max(S.x - (O.x + O.w), O.x - (S.x + S.w));
      const vGap = Math.max(S.y - (O.y + O.h), O.y - (S.y + S.h));
      across = hGap >= vGap;
    }
    s = O ? sideAnchor(O, across ? (v.x >= u.x ? "r" : "l") : v.y >= u.y ? "b" : "t") : freeStart;
    e = S ? sideAnchor(S, across ? (v.x >= u.x ? "l" : "r") : v.y >= u.y ? "t" : "b") : freeEnd;
  } else {
    s = O ? outlineAnchor(O, S ? v : freeEnd) : freeStart;
    e = S ? outlineAnchor(S, O ? u : s) : freeEnd;
  }

  if (route === "elbow") {
    if (across) {
      const m = (s.x + e.x) / 2;
      return {
        s, e,
        d: `M ${s.x} ${s.y} H ${m} V ${e.y} H ${e.x}`,
        ae: e.x >= m ? 0 : Math.PI,
        as: s.x <= m ? Math.PI : 0,
        mid: { x: m, y: (s.y + e.y) / 2 },
        box: boxAround([s, e]),
      };
    }
    const m = (s.y + e.y) / 2;
    return {
      s, e,
      d: `M ${s.x} ${s.y} V ${m} H ${e.x} V ${e.y}`,
      ae: e.y >= m ? Math.PI / 2 : -Math.PI / 2,
      as: s.y <= m ? -Math.PI / 2 : Math.PI / 2,
      mid: { x: (s.x + e.x) / 2, y: m },
      box: boxAround([s, e]),
    };
  }
  if (route === "curve") {
    const dx = e.x - s.x;
    const dy = e.y - s.y;
    const c1 = across ? { x: s.x + dx / 2, y: s.y } : { x: s.x, y: s.y + dy / 2 };
    const c2 = across ? { x: e.x - dx / 2, y: e.y } : { x: e.x, y: e.y - dy / 2 };
    return {
      s, e,
      d: `M ${s.x} ${s.y} C ${c1.x} ${c1.y} ${c2.x} ${c2.y} ${e.x} ${e.y}`,
      ae: Math.atan2(e.y - c2.y, e.x - c2.x),
      as: Math.atan2(s.y - c1.y, s.x - c1.x),
      mid: {
        x: 0.125 * s.x + 0.375 * c1.x + 0.375 * c2.x + 0.125 * e.x,
        y: 0.125 * s.y + 0.375 * c1.y + 0.375 * c2.y + 0.125 * e.y,
      },
      box: boxAround([s, e, c1, c2]),
    };
  }
  const ae = Math.atan2(e.y - s.y, e.x - s.x);
  return {
    s, e,
    d: `M ${s.x} ${s.y} L ${e.x} ${e.y}`,
    ae,
    as: ae + Math.PI,
    mid: { x: (s.x + e.x) / 2, y: (s.y + e.y) / 2 },
    box: boxAround([s, e]),
  };
}

/** The stored form of a connector's ends: its box and the ends relative to it, one decimal. */
export function endsBox(a: Point, b: Point): { x: number; y: number; w: number; h: number; pts: number[] } {
  const x = Math.min(a.x, b.x);
  const y = Math.min(a.y, b.y);
  return {
    x: round1(x),
    y: round1(y),
    w: round1(Math.max(Math.abs(b.x - a.x), 1)),
    h: round1(Math.max(Math.abs(b.y - a.y), 1)),
    pts: [round1(a.x - x), round1(a.y - y), round1(b.x - x), round1(b.y - y)],
  };
}

export function connectorDistance(g: ConnectorGeometry, p: Point, route: BoardObject["route"] = "straight"): number {
  const { s, e, mid } = g;
  if (route === "elbow") {
    const across = /^M [^A-Z]+ H /.test(g.d);
    const a = across ? { x: mid.x, y: s.y } : { x: s.x, y: mid.y };
    const b = across ? { x: mid.x, y: e.y } : { x: e.x, y: mid.y };
    return Math.min(segmentDistance(p, s, a), segmentDistance(p, a, b), segmentDistance(p, b, e));
  }
  if (route === "curve") return Math.min(segmentDistance(p, s, mid), segmentDistance(p, mid, e));
  return segmentDistance(p, s, e);
}

export type MarkShape =
  | { kind: "dot"; cx: number; cy: number; r: number }
  | { kind: "arrow"; points: [Point, Point, Point]; strokeWidth: number };

/** The end mark at point p pointing along angle. */
export function endMark(mark: BoardObject["hs"], p: Point, angle: number, sw = 2.5): MarkShape | null {
  if (mark === "dot") return { kind: "dot", cx: p.x, cy: p.y, r: 1.4 * sw + 2.5 };
  if (mark !== "arrow") return null;
  const len = 3 * sw + 9;
  const corner = (da: number) => ({ x: p.x - len * Math.cos(angle + da), y: p.y - len * Math.sin(angle + da) });
  return { kind: "arrow", points: [p, corner(0.5), corner(-0.5)], strokeWidth: 0.6 * sw };
}

/** The dash pattern of a shape or connector line. */
export function dashPattern(dash: BoardObject["dash"], sw: number): { dasharray?: string; linecap?: "round" } {
  if (dash === "dashed") return { dasharray: `${3 * sw} ${2.2 * sw}` };
  if (dash === "dotted") return { dasharray: `0.1 ${2.4 * sw}`, linecap: "round" };
  return {};
}
