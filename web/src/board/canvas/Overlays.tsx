// What stands over the objects: the selection with its handles, other people's
// selections and cursors, and the feedback of the gesture in progress.
import type { BoardObject, Peer, Viewport } from "../model/types.js";
import { isRotatable } from "../model/types.js";
import { centre, type Box, type Point } from "../geometry/boxes.js";
import type { ConnectorGeometry } from "../geometry/connectors.js";
import type { Guide } from "../geometry/snap.js";
import { HANDLES, type Handle, type Side } from "./gestures.js";
import { personColour } from "./colours.js";

const toScreen = (p: Point, v: Viewport): Point => ({ x: p.x * v.z + v.x, y: p.y * v.z + v.y });
const firstName = (name: string) => name.trim().split(/\s+/)[0] ?? name;

export interface SelectionOverlayProps {
  picked: readonly BoardObject[];
  box: Box | null;
  viewport: Viewport;
  writable: boolean;
  /** Whether the select tool is idle (the connection dots show only then). */
  idle: boolean;
  geometry: ReadonlyMap<string, ConnectorGeometry>;
}

const handlePoint = (h: Handle, b: Box): Point => {
  const x = h.includes("w") ? b.x : h.includes("e") ? b.x + b.w : b.x + b.w / 2;
  const y = h.includes("n") ? b.y : h.includes("s") ? b.y + b.h : b.y + b.h / 2;
  return { x, y };
};

export function SelectionOverlay({ picked, box, viewport: v, writable, idle, geometry }: SelectionOverlayProps) {
  if (picked.length === 0 || !box) return null;
  const only = picked.length === 1 ? picked[0]! : null;
  if (only?.t === "arrow") {
    const g = geometry.get(only.id);
    if (!g) return null;
    const s = toScreen(g.s, v);
    const e = toScreen(g.e, v);
    const end = (which: "from" | "to", p: Point) => {
      const tied = only[which] !== undefined;
      return (
        <div
          key={which}
          className={"board-end-handle border-box absolute bg-surface rounded-full" + (tied ? " tied" : "")}
          data-end={which}
          title={tied ? "Drag to tie to something else" : "Drag onto a thing to tie it"}
          style={{ left: p.x, top: p.y }}
        />
      );
    };
    return (
      <div className="absolute inset-0 no-events" data-furniture="">
        <svg className="board-overlay-svg full-width absolute inset-0 full-height">
          <path d={g.d} transform={`translate(${v.x} ${v.y}) scale(${v.z})`} className="board-picked-line" vectorEffect="non-scaling-stroke" />
        </svg>
        {writable && !only.lock ? [end("from", s), end("to", e)] : null}
      </div>
    );
  }
  const own = only ? { x: only.x, y: only.y, w: only.w, h: only.h } : box;
  const r = only?.r ?? 0;
  const c = toScreen(centre(own), v);
  const w = own.w * v.z;
  const h = own.h * v.z;
  const locked = picked.some((o) => o.lock);
  const handles = writable && !locked ? HANDLES.filter((hd) => !(only?.t === "text" && (hd === "n" || hd === "s"))) : [];
  const turn = writable && !locked && only !== null && isRotatable(only);
  const dots = writable && !locked && idle && only !== null && only.t !== "stroke" && only.t !== "frame" && Math.abs(r) < 5;
  const frame = { x: 0, y: 0, w, h };
  const sides: [Side, Point][] = [
    ["t", { x: w / 2, y: -13 }],
    ["r", { x: w + 13, y: h / 2 }],
    ["b", { x: w / 2, y: h + 13 }],
    ["l", { x: -13, y: h / 2 }],
  ];
  return (
    <div className="absolute inset-0 no-events" data-furniture="">
      <div
        className="board-selection absolute"
        style={{ left: c.x - w / 2, top: c.y - h / 2, width: w, height: h, transform: r ? `rotate(${r}deg)` : undefined }}
      >
        <div className="board-selection-outline absolute" />
        {handles.map((hd) => {
          const p = handlePoint(hd, frame);
          return <div key={hd} className="board-handle border-box absolute bg-surface" data-handle={hd} style={{ left: p.x, top: p.y, cursor: `${hd}-resize` }} />;
        })}
        {turn ? <div className="board-turn border-box absolute bg-surface rounded-full" data-handle="turn" title="Turn" style={{ left: w / 2, top: -28 }} /> : null}
        {dots
          ? sides.map(([side, p]) => (
              <div key={side} className="board-dot border-box absolute rounded-full bg-vor-tint" data-dot={side} title="Drag to connect, or click to add the next one" style={{ left: p.x, top: p.y }} />
            ))
          : null}
        {locked ? <div className="board-lock absolute text-13" role="img" aria-label="Locked" style={{ left: w, top: 0 }}>🔒</div> : null}
      </div>
    </div>
  );
}

export interface PeersOverlayProps {
  peers: readonly Peer[];
  viewport: Viewport;
  boxOf: (id: string) => Box | undefined;
}

export function PeersOverlay({ peers, viewport: v, boxOf }: PeersOverlayProps) {
  return (
    <div className="absolute inset-0 no-events board-peers" data-furniture="">
      {peers.map((peer) => {
        const colour = personColour(peer.user.id, peer.user.agent === true);
        const name = firstName(peer.user.name);
        const boxes = peer.selection.map(boxOf).filter((b): b is Box => b !== undefined);
        return (
          <div key={peer.clientId}>
            {boxes.map((b, i) => (
              <div key={i} className="board-peer-selection border-box absolute" style={{ left: b.x * v.z + v.x - 3, top: b.y * v.z + v.y - 3, width: b.w * v.z + 6, height: b.h * v.z + 6, borderColor: colour }}>
                {i === 0 ? <span className="board-peer-name absolute text-surface nowrap" style={{ background: colour }}>{name}</span> : null}
              </div>
            ))}
            {peer.cursor ? (
              <div className="board-cursor flex items-start gap-half absolute" style={{ left: peer.cursor.x * v.z + v.x, top: peer.cursor.y * v.z + v.y }}>
                <svg className="no-shrink" width="18" height="20" viewBox="0 0 18 20" aria-hidden="true">
                  <path d="M1 1 L1 16 L5 12 L8 19 L11 18 L8 11 L14 11 Z" fill={colour} stroke="var(--color-surface)" strokeWidth="1.5" strokeLinejoin="round" />
                </svg>
                <span className="board-cursor-tag inline-flex gap-1 rounded-md text-surface text-12 semibold nowrap" style={{ background: colour }}>
                  {peer.user.agent ? <span className="board-agent-face" aria-hidden="true">{["◕‿◕", "•ᴗ•", "◔◡◔", "˘ᵕ˘"][peer.user.face ?? 0] ?? "•ᴗ•"}</span> : null}
                  {name}
                </span>
                {peer.chat ? <span className="board-cursor-chat bg-surface rounded-lg ink text-13" style={{ borderColor: colour }}>{peer.chat}</span> : null}
              </div>
            ) : null}
          </div>
        );
      })}
    </div>
  );
}

export interface Feedback {
  stroke?: { d: string; colour: string; hl: boolean };
  rect?: Box;
  marquee?: Box;
  lasso?: Point[];
  connector?: { from: Point; to: Point; target: Box | null };
  veils?: Box[];
  guides?: Guide[];
}

/** Drawn in board units inside the moving layer; lines keep their screen width. */
export function FeedbackLayer({ feedback }: { feedback: Feedback }) {
  const { stroke, rect, marquee, lasso, connector, veils, guides } = feedback;
  return (
    <svg className="board-feedback absolute top-0 left-0 no-events" overflow="visible" aria-hidden="true">
      {veils?.map((b, i) => <rect key={i} className="board-veil" x={b.x} y={b.y} width={b.w} height={b.h} />)}
      {stroke ? <path d={stroke.d} fill={stroke.colour} opacity={stroke.hl ? 0.38 : 1} /> : null}
      {rect ? <rect className="board-dashed" x={rect.x} y={rect.y} width={rect.w} height={rect.h} vectorEffect="non-scaling-stroke" /> : null}
      {marquee ? <rect className="board-marquee" x={marquee.x} y={marquee.y} width={marquee.w} height={marquee.h} vectorEffect="non-scaling-stroke" /> : null}
      {lasso ? <polyline className="board-lasso" points={lasso.map((p) => `${p.x},${p.y}`).join(" ")} vectorEffect="non-scaling-stroke" /> : null}
      {connector ? (
        <>
          {connector.target ? (
            <rect className="board-tie-target" x={connector.target.x - 4} y={connector.target.y - 4} width={connector.target.w + 8} height={connector.target.h + 8} vectorEffect="non-scaling-stroke" />
          ) : null}
          <line className="board-drawn-connector" x1={connector.from.x} y1={connector.from.y} x2={connector.to.x} y2={connector.to.y} vectorEffect="non-scaling-stroke" />
        </>
      ) : null}
      {guides?.map((g, i) =>
        g.axis === "v" ? (
          <line key={i} className="board-guide" x1={g.at} y1={g.from} x2={g.at} y2={g.to} vectorEffect="non-scaling-stroke" />
        ) : (
          <line key={i} className="board-guide" x1={g.from} y1={g.at} x2={g.to} y2={g.at} vectorEffect="non-scaling-stroke" />
        ),
      )}
    </svg>
  );
}
