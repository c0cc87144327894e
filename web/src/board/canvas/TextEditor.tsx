// The inline field that replaces an object's text while it is typed into.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { BoardObject } from "../model/types.js";
import { inkLine } from "./colours.js";
import { LiveText } from "./liveText.js";
import { useFittedSize } from "./ObjectView.js";
import type { ConnectorGeometry } from "../geometry/connectors.js";

export interface TextEditorProps {
  object: BoardObject;
  geometry?: ConnectorGeometry;
  zoom: number;
  onText(id: string, text: string, extra: { h?: number }, live: boolean): void;
  /** Editing ended with the final text: by leaving the field, or by the editor being closed some other way. */
  onDone(id: string, text: string, how: "left" | "closed"): void;
}

const SECTION_FIELD_PX = 256;

export function TextEditor({ object: o, geometry, zoom, onText, onDone }: TextEditorProps) {
  const [text, setText] = useState(o.text ?? "");
  const live = useRef<LiveText | null>(null);
  live.current ??= new LiveText(o.text ?? "", (t, extra, isLive) => onText(o.id, t, extra, isLive), o.t === "text" ? o.h : undefined);
  const done = useRef(false);
  const fit = useFittedSize<HTMLTextAreaElement>(text, o.fs ?? 18, o.w, o.h);
  const field = useRef<HTMLTextAreaElement | HTMLInputElement | null>(null);

  const finish = () => {
    if (done.current) return;
    done.current = true;
    onDone(o.id, live.current!.finish(), "left");
  };

  useEffect(() => {
    done.current = false;
    const t = setTimeout(() => {
      field.current?.focus({ preventScroll: true });
      field.current?.select();
    }, 0);
    // Closing any other way (Escape on the window, another object, leaving the board) still keeps the text.
    return () => {
      clearTimeout(t);
      if (!done.current) {
        done.current = true;
        onDone(o.id, live.current!.finish(), "closed");
      }
    };
    // The editor is keyed by the object it edits, so it opens and closes once.
  }, []);

  // A text object grows with what it holds.
  const grow = o.t === "text" || o.t === "arrow";
  useLayoutEffect(() => {
    const el = field.current;
    if (!el || !grow || !(el instanceof HTMLTextAreaElement)) return;
    el.style.height = "0px";
    el.style.height = `${el.scrollHeight}px`;
  }, [text, grow]);

  const change = (value: string) => {
    setText(value);
    const el = field.current;
    const h = o.t === "text" && el ? Math.max(24, Math.ceil(el.scrollHeight)) : undefined;
    live.current!.typed(value, h);
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    e.stopPropagation();
    const cmd = e.ctrlKey || e.metaKey;
    const leave = e.key === "Escape" || (e.key === "Enter" && cmd);
    const branch = o.mm !== undefined && o.t !== "arrow" && (e.key === "Tab" || (e.key === "Enter" && !e.shiftKey && !cmd));
    if (!leave && !branch) return;
    e.preventDefault();
    (field.current as HTMLElement | null)?.blur();
    if (branch) {
      const kind = e.key === "Tab" || !o.pid ? "child" : "sibling";
      setTimeout(() => window.dispatchEvent(new CustomEvent("vorpin-mind", { detail: { id: o.id, kind } })), 0);
    }
  };

  const common = {
    "aria-label": "Edit text",
    value: text,
    onBlur: finish,
    onKeyDown,
    "data-furniture": "",
    onPointerDown: (e: React.PointerEvent) => e.stopPropagation(),
  };

  if (o.t === "frame") {
    return (
      <input
        {...common}
        ref={(el) => void (field.current = el)}
        className="board-text-editor border-box clip flush unpadded absolute color-inherit is-section"
        style={{ left: o.x, top: o.y - 34 / zoom, width: SECTION_FIELD_PX, transform: `scale(${1 / zoom})`, transformOrigin: "0 0" }}
        onChange={(e) => change(e.target.value)}
      />
    );
  }

  const kindClass = o.t === "sticky" ? "is-note" : o.t === "text" ? "is-text" : o.t === "arrow" ? "is-connector" : "is-shape";
  const box =
    o.t === "arrow" && geometry
      ? { left: geometry.mid.x - 80, top: geometry.mid.y - 14, width: 160 }
      : o.t === "text"
        ? { left: o.x, top: o.y, width: o.w }
        : { left: o.x + (o.t === "sticky" ? 4 : 0), top: o.y + (o.t === "sticky" ? 16 : 0), width: o.w - (o.t === "sticky" ? 8 : 0), height: o.h - (o.t === "sticky" ? 32 : 0) };
  const fontSize = o.t === "sticky" ? fit.size : o.t === "arrow" ? undefined : (o.fs ?? (o.t === "text" ? 20 : 16));
  return (
    <textarea
      {...common}
      ref={(el) => {
        field.current = el;
        (fit.ref as { current: HTMLTextAreaElement | null }).current = o.t === "sticky" ? el : null;
      }}
      className={`board-text-editor border-box clip flush unpadded absolute color-inherit ${kindClass}`}
      rows={1}
      placeholder={o.t === "text" ? "Type something" : o.t === "arrow" ? "Label" : undefined}
      style={{
        ...box,
        fontSize,
        textAlign: o.al ?? (o.t === "text" ? "left" : "center"),
        color: o.t === "sticky" ? undefined : inkLine(o.c),
        transform: o.r && o.t !== "arrow" ? `rotate(${o.r}deg)` : undefined,
      }}
      onChange={(e) => change(e.target.value)}
    />
  );
}
