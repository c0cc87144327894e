// One board object, drawn only when its record (or what it is drawn with) changes.
import { memo, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import type { BoardObject } from "../model/types.js";
import { dashPattern, endMark, type ConnectorGeometry, type MarkShape } from "../geometry/connectors.js";
import { shapePath } from "../geometry/shapes.js";
import { strokePath } from "../geometry/strokes.js";
import { ItemBoundary } from "../../app/ui/ItemBoundary.js";
import { inkLine, inkTint, noteFill, sectionColour } from "./colours.js";

export const OBJECT_FAILED = "This object could not be shown.";

export interface ObjectViewProps {
  object: BoardObject;
  /** A connector's route; undefined for everything else. */
  geometry?: ConnectorGeometry;
  /** The zoom, for a section's title only (1 for everything else, so nothing else redraws on zoom). */
  zoom: number;
  editing: boolean;
  renderLive?: (o: BoardObject) => ReactNode;
}

const place = (o: BoardObject, height: "fixed" | "min" = "fixed") => ({
  left: o.x,
  top: o.y,
  width: o.w,
  ...(height === "fixed" ? { height: o.h } : { minHeight: o.h }),
  transform: o.r ? `rotate(${o.r}deg)` : undefined,
  zIndex: undefined,
});

/** A note's text shrinks while it overflows: by 2 while above 20, then by 1, not under 8. */
export function useFittedSize<T extends HTMLElement = HTMLDivElement>(text: string, fs: number, w: number, h: number) {
  const ref = useRef<T>(null);
  const [size, setSize] = useState(fs);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    let s = fs;
    el.style.fontSize = `${s}px`;
    while (s > 8 && (el.scrollHeight > el.clientHeight + 1 || el.scrollWidth > el.clientWidth + 1)) {
      s = Math.max(8, s - (s > 20 ? 2 : 1));
      el.style.fontSize = `${s}px`;
    }
    setSize(s);
  }, [text, fs, w, h]);
  return { ref, size };
}

const editClass = (editing: boolean | undefined) => (editing ? " is-editing" : "");

function Note({ o, editing }: { o: BoardObject; editing?: boolean }) {
  const fit = useFittedSize(o.text ?? "", o.fs ?? 18, o.w, o.h);
  return (
    <div className={`board-object border-box absolute board-note${editClass(editing)}`} data-object-id={o.id} style={{ ...place(o), background: noteFill(o.c) }}>
      <div ref={fit.ref} className="board-note-text full-width clip pre-wrap break-anywhere" style={{ fontSize: fit.size, textAlign: o.al ?? "center" }}>
        {o.text}
      </div>
    </div>
  );
}

function Shape({ o, editing }: { o: BoardObject; editing?: boolean }) {
  const sw = o.sw ?? 2.5;
  const fill = o.fill ?? "white";
  const dash = dashPattern(o.dash, sw);
  const paint = fill === "none" ? "none" : fill === "solid" ? inkLine(o.c) : fill === "tint" ? inkTint(o.c) : "var(--color-surface)";
  const k = o.k ?? "rect";
  const outline = shapePath(k, o.w, o.h, sw / 2);
  // A cylinder's rim is a line of its own: filling it would cut a gap into the body.
  const rim = outline.indexOf(" M ");
  const body = rim < 0 ? outline : outline.slice(0, rim);
  const pad = k === "diamond" ? { padding: `${0.2 * o.h}px ${0.2 * o.w}px` } : k === "triangle" ? { paddingTop: 0.35 * o.h } : {};
  return (
    <div className={`board-object border-box absolute board-shape${editClass(editing)}`} data-object-id={o.id} style={place(o)}>
      <svg className="absolute inset-0" width={o.w} height={o.h} viewBox={`0 0 ${o.w} ${o.h}`} aria-hidden="true">
        <path d={body} fill={paint} />
        <path
          d={outline}
          fill="none"
          stroke={inkLine(o.c)}
          strokeWidth={sw}
          strokeDasharray={dash.dasharray}
          strokeLinecap={dash.linecap}
          strokeLinejoin="round"
        />
      </svg>
      {o.text ? (
        <div className="board-shape-text row justify-center border-box clip absolute inset-0 pre-wrap break-anywhere" style={{ fontSize: o.fs ?? 16, textAlign: o.al ?? "center", color: fill === "solid" ? "var(--color-surface)" : inkLine(o.c), ...pad }}>
          {o.text}
        </div>
      ) : null}
    </div>
  );
}

function Text({ o, editing }: { o: BoardObject; editing?: boolean }) {
  return (
    <div className={`board-object border-box absolute board-text${editClass(editing)}`} data-object-id={o.id} style={{ ...place(o, "min"), fontSize: o.fs ?? 20, textAlign: o.al ?? "left", color: inkLine(o.c) }}>
      {o.text}
    </div>
  );
}

function Section({ o, zoom, editing }: { o: BoardObject; zoom: number; editing?: boolean }) {
  const colour = sectionColour(o);
  const scale = Math.min(6, Math.max(1, 1 / zoom));
  return (
    <div className={`board-object border-box absolute board-section${editClass(editing)}`} data-section-body={o.id} style={{ ...place(o), background: colour, borderColor: colour }}>
      <div className="board-section-title absolute cursor-default truncate quiet text-14 semibold" data-object-id={o.id} style={{ transform: `scale(${scale})` }}>
        {o.text || "Section"}
      </div>
    </div>
  );
}

function Stroke({ o }: { o: BoardObject }) {
  const pts = o.pts ?? [];
  const taper = o.hl || !o.pr ? 0 : 0.55;
  const line = [];
  for (let i = 0; i + 1 < pts.length; i += 2) line.push(`${pts[i]},${pts[i + 1]}`);
  return (
    <svg
      className={"board-object border-box absolute board-stroke no-events" + (o.hl ? " board-highlight" : "")}
      style={{ left: o.x, top: o.y, width: o.w, height: o.h, transform: o.r ? `rotate(${o.r}deg)` : undefined }}
      viewBox={`0 0 ${o.w} ${o.h}`}
      overflow="visible"
      aria-hidden="true"
    >
      <path d={strokePath(pts, o.pr, o.sw ?? 4, taper)} fill={inkLine(o.c)} />
      <polyline className="board-hit-line" data-object-id={o.id} points={line.join(" ")} strokeWidth={14} />
    </svg>
  );
}

function Mark({ m, colour }: { m: MarkShape | null; colour: string }) {
  if (!m) return null;
  if (m.kind === "dot") return <circle cx={m.cx} cy={m.cy} r={m.r} fill={colour} />;
  return (
    <polygon
      points={m.points.map((p) => `${p.x},${p.y}`).join(" ")}
      fill={colour}
      stroke={colour}
      strokeWidth={m.strokeWidth}
      strokeLinejoin="round"
    />
  );
}

function Connector({ o, g, editing }: { o: BoardObject; g: ConnectorGeometry; editing: boolean }) {
  const sw = o.sw ?? 2.5;
  const colour = inkLine(o.c);
  const dash = dashPattern(o.dash, sw);
  const reach = 3 * sw + 20;
  const box = { x: g.box.x - reach, y: g.box.y - reach, w: g.box.w + 2 * reach, h: g.box.h + 2 * reach };
  return (
    <>
      <svg
        className="board-object border-box absolute board-connector no-events"
        style={{ left: box.x, top: box.y, width: box.w, height: box.h }}
        viewBox={`${box.x} ${box.y} ${box.w} ${box.h}`}
        aria-hidden="true"
      >
        <path d={g.d} fill="none" stroke={colour} strokeWidth={sw} strokeLinecap="round" strokeLinejoin="round" strokeDasharray={dash.dasharray} />
        <Mark m={endMark(o.hs ?? "none", g.s, g.as, sw)} colour={colour} />
        <Mark m={endMark(o.he ?? "arrow", g.e, g.ae, sw)} colour={colour} />
        <path className="board-hit-line" data-object-id={o.id} d={g.d} fill="none" strokeWidth={16} />
      </svg>
      {o.text || editing ? (
        <div className="board-connector-label absolute pre-wrap bg-page text-14 semibold text-center" data-object-id={o.id} style={{ left: g.mid.x, top: g.mid.y, color: colour }}>
          {o.text}
        </div>
      ) : null}
    </>
  );
}

function LiveCard({ o, renderLive }: { o: BoardObject; renderLive?: ObjectViewProps["renderLive"] }) {
  const label = o.t === "task" ? "Task" : o.t === "message" ? "Message" : o.t === "media" ? (o.kind === "video" ? "Video" : "Picture") : "File";
  return (
    <div className={"board-object border-box absolute board-card gap-1 board-card-" + o.t} data-object-id={o.id} style={place(o)}>
      {renderLive ? renderLive(o) : (
        <>
          <span className="quiet text-12 semibold">{label}</span>
          <span className="truncate ink text-14">{o.name ?? ""}</span>
        </>
      )}
    </div>
  );
}

function Draw({ object: o, geometry, zoom, editing, renderLive }: ObjectViewProps) {
  switch (o.t) {
    case "sticky":
      return <Note o={o} editing={editing} />;
    case "shape":
      return <Shape o={o} editing={editing} />;
    case "text":
      return <Text o={o} editing={editing} />;
    case "frame":
      return <Section o={o} zoom={zoom} editing={editing} />;
    case "stroke":
      return <Stroke o={o} />;
    case "arrow":
      return geometry ? <Connector o={o} g={geometry} editing={editing} /> : null;
    default:
      return <LiveCard o={o} renderLive={renderLive} />;
  }
}

const finite = (n: unknown, fallback: number) => (typeof n === "number" && Number.isFinite(n) ? n : fallback);

/** What an object that cannot be drawn leaves in its place (its record may be what is broken). */
function BrokenObject({ o }: { o: BoardObject }) {
  return (
    <div className="board-object border-box absolute board-broken bg-surface pad-2-3 quiet" data-object-id={typeof o.id === "string" ? o.id : undefined} role="note"
      style={{ left: finite(o.x, 0), top: finite(o.y, 0), width: Math.max(120, finite(o.w, 160)), minHeight: Math.max(40, finite(o.h, 40)) }}>
      {OBJECT_FAILED}
    </div>
  );
}

/** One object; if it cannot be drawn, only its own place on the board says so. */
function BoundedObject(props: ObjectViewProps) {
  return (
    <ItemBoundary resetKey={props.object} fallback={<BrokenObject o={props.object} />}>
      <Draw {...props} />
    </ItemBoundary>
  );
}

export const ObjectView = memo(BoundedObject);
