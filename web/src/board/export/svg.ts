// One SVG text of board objects, drawn with the canvas's own outlines: the start
// of every export.
import type { Attachment } from "../../app/files/index.js";
import type { BoardObject } from "../model/types.js";
import { drawKey } from "../model/write.js";
import { centre, objectBox, round1, unionBox, type Box } from "../geometry/boxes.js";
import { dashPattern, endMark, routeConnector, type ConnectorGeometry, type MarkShape } from "../geometry/connectors.js";
import { shapePath } from "../geometry/shapes.js";
import { strokePath } from "../geometry/strokes.js";
import { inkLine, inkTint, noteFill } from "../canvas/colours.js";
import { textBlock, xmlText, type Measure, type TextStyle } from "./text.js";

export interface CardMessage {
  id: string;
  body: string;
  author_name: string;
  attachments?: { name?: string }[];
}

export interface CardData {
  files: ReadonlyMap<string, Attachment>;
  messages: ReadonlyMap<string, CardMessage>;
  /** Task id -> its title. */
  tasks: ReadonlyMap<string, string>;
  /** Media object id -> its picture as a data address, fetched beforehand. */
  pictures?: ReadonlyMap<string, string>;
}

export const NO_CARDS: CardData = { files: new Map(), messages: new Map(), tasks: new Map() };

export interface BoardSvg {
  svg: string;
  frame: Box;
}

const INK = "var(--color-ink)";
const SURFACE = "var(--color-surface)";
const PAGE = "var(--color-page)";
const n = (v: number) => String(round1(v));
// End marks sit on the line's exact end, which the path writes unrounded; rounding
// the mark alone would pull its tip off the line.
const exact = (v: number) => String(v);

/** The stacking order of the canvas: sections, highlighter strokes, then the rest by z. */
export function stacked(objects: readonly BoardObject[]): BoardObject[] {
  return [...objects].sort((a, b) => drawKey(a) - drawKey(b) || (a.id < b.id ? -1 : 1));
}

function mark(m: MarkShape | null, colour: string): string {
  if (!m) return "";
  if (m.kind === "dot") return `<circle cx="${exact(m.cx)}" cy="${exact(m.cy)}" r="${exact(m.r)}" fill="${colour}"/>`;
  const pts = m.points.map((p) => `${exact(p.x)},${exact(p.y)}`).join(" ");
  return `<polygon points="${pts}" fill="${colour}" stroke="${colour}" stroke-width="${exact(m.strokeWidth)}" stroke-linejoin="round"/>`;
}

function dashAttrs(dash: BoardObject["dash"], sw: number): string {
  const d = dashPattern(dash, sw);
  return (d.dasharray ? ` stroke-dasharray="${d.dasharray}"` : "") + (d.linecap ? ` stroke-linecap="${d.linecap}"` : "");
}

function card(o: BoardObject, header: string, body: string, measure: Measure): string {
  const box = { x: o.x, y: o.y, w: o.w, h: o.h };
  return (
    `<rect x="${n(o.x)}" y="${n(o.y)}" width="${n(o.w)}" height="${n(o.h)}" rx="12" fill="${SURFACE}" stroke="var(--color-line)" stroke-width="1.5"/>` +
    textBlock(header, { ...box, h: 34 }, { size: 12, weight: 700, colour: "var(--color-text-quiet)", align: "left", middle: false, padding: 12 }, measure) +
    textBlock(body, { ...box, y: o.y + 24, h: o.h - 24 }, { size: 15, weight: 700, colour: INK, align: "left", middle: false, padding: 12 }, measure)
  );
}

function media(o: BoardObject, cards: CardData, measure: Measure): string {
  const picture = cards.pictures?.get(o.id);
  if (!picture) return card(o, "Picture", o.name || "Picture", measure);
  const clip = xmlText("c" + o.id);
  return (
    `<clipPath id="${clip}"><rect x="${n(o.x)}" y="${n(o.y)}" width="${n(o.w)}" height="${n(o.h)}" rx="12"/></clipPath>` +
    `<image href="${xmlText(picture)}" x="${n(o.x)}" y="${n(o.y)}" width="${n(o.w)}" height="${n(o.h)}" ` +
    `preserveAspectRatio="xMidYMid slice" clip-path="url(#${clip})"/>`
  );
}

function body(o: BoardObject, geometry: ConnectorGeometry | undefined, cards: CardData, measure: Measure): string {
  const box = { x: o.x, y: o.y, w: o.w, h: o.h };
  const text = (t: string | undefined, style: TextStyle, b: Box = box) => (t ? textBlock(t, b, style, measure) : "");
  switch (o.t) {
    case "frame":
      return (
        `<rect x="${n(o.x)}" y="${n(o.y)}" width="${n(o.w)}" height="${n(o.h)}" rx="16" fill="${o.c === undefined ? "var(--color-fill-subtle)" : noteFill(o.c)}" ` +
        `fill-opacity="0.55" stroke="var(--color-line)"/>` +
        textBlock(o.text || "Section", { x: o.x + 6, y: o.y - 25, w: 1e6, h: 1000 }, { size: 15, weight: 700, colour: INK, align: "left", middle: false, padding: 0 }, measure)
      );
    case "sticky":
      return (
        `<rect x="${n(o.x + 1)}" y="${n(o.y + 4)}" width="${n(o.w)}" height="${n(o.h)}" rx="4" fill="#000" fill-opacity="0.08"/>` +
        `<rect x="${n(o.x)}" y="${n(o.y)}" width="${n(o.w)}" height="${n(o.h)}" rx="3" fill="${noteFill(o.c)}"/>` +
        text(o.text, { size: o.fs ?? 18, align: o.al ?? "center", colour: INK, padding: 16 })
      );
    case "shape": {
      const sw = o.sw ?? 2.5;
      const fill = o.fill ?? "white";
      const paint = fill === "none" ? "none" : fill === "solid" ? inkLine(o.c) : fill === "tint" ? inkTint(o.c) : SURFACE;
      return (
        `<path d="${shapePath(o.k ?? "rect", o.w, o.h, sw / 2)}" transform="translate(${n(o.x)} ${n(o.y)})" fill="${paint}" stroke="${inkLine(o.c)}" ` +
        `stroke-width="${sw}" stroke-linejoin="round"${dashAttrs(o.dash, sw)}/>` +
        text(o.text, { size: o.fs ?? 16, align: o.al ?? "center", colour: fill === "solid" ? SURFACE : inkLine(o.c) })
      );
    }
    case "text":
      return text(o.text, { size: o.fs ?? 20, align: o.al ?? "left", colour: inkLine(o.c), weight: 500, middle: false, padding: 0 }, { ...box, h: Math.max(o.h, 1000) });
    case "stroke": {
      const taper = o.hl || !o.pr ? 0 : 0.55;
      return `<path d="${strokePath(o.pts ?? [], o.pr, o.sw ?? 4, taper)}" transform="translate(${n(o.x)} ${n(o.y)})" fill="${inkLine(o.c)}"${o.hl ? ' fill-opacity="0.38"' : ""}/>`;
    }
    case "arrow": {
      if (!geometry) return "";
      const sw = o.sw ?? 2.5;
      const colour = inkLine(o.c);
      const d = dashPattern(o.dash, sw);
      let out =
        `<path d="${geometry.d}" fill="none" stroke="${colour}" stroke-width="${sw}" stroke-linecap="round" stroke-linejoin="round"` +
        `${d.dasharray ? ` stroke-dasharray="${d.dasharray}"` : ""}/>` +
        mark(endMark(o.hs ?? "none", geometry.s, geometry.as, sw), colour) +
        mark(endMark(o.he ?? "arrow", geometry.e, geometry.ae, sw), colour);
      if (o.text) {
        const m = geometry.mid;
        const w = Math.min(220, measure(o.text, 14, 600) + 16);
        out +=
          `<rect x="${n(m.x - w / 2)}" y="${n(m.y - 13)}" width="${n(w)}" height="26" rx="6" fill="${PAGE}"/>` +
          textBlock(o.text, { x: m.x - 110, y: m.y - 13, w: 220, h: 26 }, { size: 14, colour: INK, padding: 2 }, measure);
      }
      return out;
    }
    case "media":
      return media(o, cards, measure);
    case "task":
      return card(o, "Task", cards.tasks.get(o.ref ?? "") || "A task", measure);
    case "message": {
      const m = cards.messages.get(o.ref ?? "");
      return card(o, m ? `From chat · ${m.author_name}` : "From chat", m?.body || "A message", measure);
    }
    case "file":
      return card(o, "File", o.name || cards.files.get(o.ref ?? "")?.name || "A file", measure);
  }
}

function objectSvg(o: BoardObject, geometry: ConnectorGeometry | undefined, cards: CardData, measure: Measure): string {
  const inner = body(o, geometry, cards, measure);
  // A turn is whatever a client stored: only a finite number goes into the markup.
  const r = typeof o.r === "number" && Number.isFinite(o.r) ? o.r : 0;
  if (r === 0 || o.t === "arrow") return inner;
  const c = centre(o);
  return `<g transform="rotate(${n(r)}, ${n(c.x)}, ${n(c.y)})">${inner}</g>`;
}

/** The frame around a box: 40 units on each side and 24 more above, for section titles. */
export function frameOf(box: Box): Box {
  return { x: Math.floor(box.x - 40), y: Math.floor(box.y - 64), w: Math.ceil(box.w + 80), h: Math.ceil(box.h + 104) };
}

/** Connector routes of the objects, tied against the whole board. */
export function routesOf(objects: readonly BoardObject[], all: ReadonlyMap<string, BoardObject>): Map<string, ConnectorGeometry> {
  const routes = new Map<string, ConnectorGeometry>();
  for (const o of objects) if (o.t === "arrow") routes.set(o.id, routeConnector(o, all));
  return routes;
}

/** The drawing in pieces: the opening with the page behind, one piece per object in stacking order, the closing. */
export interface BoardSvgPieces {
  frame: Box;
  open: string;
  page: string;
  objects: readonly BoardObject[];
  /** The markup of the object at an index of `objects`. */
  piece(index: number): string;
  close: string;
}

export function boardSvgPieces(
  objects: readonly BoardObject[],
  all: ReadonlyMap<string, BoardObject>,
  cards: CardData,
  measure: Measure,
  box?: Box,
): BoardSvgPieces {
  const routes = routesOf(objects, all);
  const frame = frameOf(box ?? unionBox(objects, routes) ?? { x: 0, y: 0, w: 0, h: 0 });
  const ordered = stacked(objects);
  return {
    frame,
    open: `<svg xmlns="http://www.w3.org/2000/svg" width="${frame.w}" height="${frame.h}" viewBox="${frame.x} ${frame.y} ${frame.w} ${frame.h}">`,
    page: `<rect x="${frame.x}" y="${frame.y}" width="${frame.w}" height="${frame.h}" fill="${PAGE}"/>`,
    objects: ordered,
    piece: (i) => objectSvg(ordered[i]!, routes.get(ordered[i]!.id), cards, measure),
    close: `</svg>`,
  };
}

export function boardSvg(
  objects: readonly BoardObject[],
  all: ReadonlyMap<string, BoardObject>,
  cards: CardData,
  measure: Measure,
  box?: Box,
): BoardSvg {
  const p = boardSvgPieces(objects, all, cards, measure, box);
  const parts = p.objects.map((_, i) => p.piece(i));
  return { svg: p.open + p.page + parts.join("") + p.close, frame: p.frame };
}

/** Every var(--name) becomes the token's current value, or #888 without one. */
export function plainColours(svg: string, token: (name: string) => string): string {
  const seen = new Map<string, string>();
  return svg.replace(/var\(--([A-Za-z0-9_-]+)\)/g, (_, name: string) => {
    let value = seen.get(name);
    if (value === undefined) seen.set(name, (value = xmlText(token(name).trim()) || "#888"));
    return value;
  });
}

/** The objects drawn on a page: those whose box centre lies inside it, edges included. */
export function onPage(objects: readonly BoardObject[], page: Box, routes: ReadonlyMap<string, ConnectorGeometry>): BoardObject[] {
  return objects.filter((o) => {
    const c = centre(objectBox(o, routes));
    return c.x >= page.x && c.x <= page.x + page.w && c.y >= page.y && c.y <= page.y + page.h;
  });
}
