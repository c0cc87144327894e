// Emoji reactions everyone sees float up from where they were sent; chat at the cursor.
import { useEffect, useRef, useState } from "react";
import { SmilePlus } from "lucide-react";
import type { Peer, Viewport } from "../model/types.js";
import type { BoardHandle } from "../model/useBoard.js";
import type { Point } from "../geometry/boxes.js";
import { personColour } from "../canvas/colours.js";
import { FLOAT_MS, FLOATS_KEPT, freshReactions, nextStamp, type ReactionFloat } from "./follow.js";

export const EMOJI = ["👍", "❤️", "😂", "🎉", "🔥", "👀", "✅", "❓"];
const CHAT_MAX = 140;
const CHAT_CLEAR_MS = 4_000;

export function useReactions(board: BoardHandle, peers: readonly Peer[]) {
  const [floats, setFloats] = useState<ReactionFloat[]>([]);
  const seen = useRef(new Map<number, number>());
  const lastN = useRef(0);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const add = (list: ReactionFloat[]) => {
    if (list.length === 0) return;
    setFloats((f) => [...f, ...list].slice(-FLOATS_KEPT));
    for (const r of list) {
      const t = setTimeout(() => {
        timers.current.delete(t);
        setFloats((f) => f.filter((x) => x.key !== r.key));
      }, FLOAT_MS);
      timers.current.add(t);
    }
  };
  useEffect(() => add(freshReactions(peers, seen.current, Date.now(), (p) => personColour(p.user.id, p.user.agent))), [peers]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);
  const send = (e: string, at: Point) => {
    const n = nextStamp(Date.now(), lastN.current);
    lastN.current = n;
    board.tell("react", { e, n, x: at.x, y: at.y });
    add([{ key: `me:${n}`, e, name: "You", colour: "var(--color-vor)", x: at.x, y: at.y }]);
  };
  return { floats, send };
}

export function ReactionFloats({ floats, viewport: v }: { floats: readonly ReactionFloat[]; viewport: Viewport }) {
  return (
    <div className="absolute inset-0 no-events" data-furniture="" aria-hidden="true">
      {floats.map((f) => (
        <div key={f.key} className="board-float stack items-center gap-half absolute no-events" style={{ left: f.x * v.z + v.x, top: f.y * v.z + v.y }}>
          <span className="board-float-emoji">{f.e}</span>
          <span className="board-float-name rounded-pill text-white" style={{ background: f.colour }}>{f.name}</span>
        </div>
      ))}
    </div>
  );
}

export function ReactionButton({ onSend }: { onSend(e: string): void }) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const down = (e: PointerEvent) => {
      if (!(e.target instanceof Node) || !root.current?.contains(e.target)) setOpen(false);
    };
    window.addEventListener("pointerdown", down, true);
    return () => window.removeEventListener("pointerdown", down, true);
  }, [open]);
  return (
    <div className="board-react relative bg-surface border-line rounded-lg pad-1" ref={root}>
      {open ? (
        <div className="board-popover absolute bg-surface border-line rounded-lg pad-2 board-emoji-row flex gap-half" role="group" aria-label="Reactions">
          {EMOJI.map((e) => (
            <button className="pointer rounded-sm" key={e} type="button" aria-label={`Send ${e}`} title={`Send ${e}`} onClick={() => onSend(e)}>
              {e}
            </button>
          ))}
        </div>
      ) : null}
      <button type="button" className="board-icon-button" aria-label="Send a reaction" title={open ? undefined : "Send a reaction everyone sees"} aria-expanded={open} onClick={() => setOpen(!open)}>
        <SmilePlus size={18} aria-hidden="true" />
      </button>
    </div>
  );
}

/** The field typed at one's own cursor; what is typed shows to everyone beside it. */
export function CursorChat({ board, at, viewport: v, onClose }: { board: BoardHandle; at: Point; viewport: Viewport; onClose(): void }) {
  const [text, setText] = useState("");
  return (
    <div className="board-chat absolute" data-furniture="" style={{ left: at.x * v.z + v.x, top: at.y * v.z + v.y }}>
      <input className="bg-surface rounded-pill ink"
        aria-label="Say something by your cursor"
        placeholder="Say something"
        maxLength={CHAT_MAX}
        value={text}
        autoFocus
        onChange={(e) => {
          setText(e.target.value);
          board.tell("chat", e.target.value === "" ? undefined : e.target.value);
        }}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === "Enter" || e.key === "Escape") {
            e.preventDefault();
            onClose();
          }
        }}
        onBlur={onClose}
      />
    </div>
  );
}

/** Clears the cursor chat a while after its field closed, unless it opens again. */
export function useChatClear(board: BoardHandle, open: boolean) {
  useEffect(() => {
    if (open) return;
    const t = setTimeout(() => board.tell("chat", undefined), CHAT_CLEAR_MS);
    return () => clearTimeout(t);
  }, [open, board.tell]);
}
