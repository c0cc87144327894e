// The emoji picker with its Stickers tab; the picker's code and data load on first use.
import { useEffect, useRef, useState } from "react";
import { Spinner } from "../../app/ui/Spinner.js";
import { StickerPicker } from "./StickerPicker.js";

export interface EmojiPickerProps {
  onEmoji(emoji: string): void;
  /** Offers the Stickers tab when given. */
  onSticker?: (file: File) => void;
  onProblem(text: string): void;
  onClose(): void;
}

const dark = () => document.documentElement.dataset.theme === "dark" || document.documentElement.classList.contains("dark");

function EmojiGrid({ onEmoji }: { onEmoji(emoji: string): void }) {
  const holder = useRef<HTMLDivElement>(null);
  const [loading, setLoading] = useState(true);
  const pick = useRef(onEmoji);
  pick.current = onEmoji;
  useEffect(() => {
    let live = true;
    let picker: HTMLElement | null = null;
    void Promise.all([import("emoji-mart"), import("@emoji-mart/data")]).then(([mart, data]) => {
      if (!live || !holder.current) return;
      picker = new mart.Picker({
        data: data.default,
        set: "native",
        maxFrequentRows: 2,
        theme: dark() ? "dark" : "light",
        previewPosition: "none",
        onEmojiSelect: (emoji: { native?: string }) => emoji.native && pick.current(emoji.native),
      }) as unknown as HTMLElement;
      holder.current.append(picker);
      setLoading(false);
    });
    return () => {
      live = false;
      picker?.remove();
    };
  }, []);
  return <div ref={holder} className="emoji-grid centered">{loading ? <Spinner /> : null}</div>;
}

export function EmojiPicker({ onEmoji, onSticker, onProblem, onClose }: EmojiPickerProps) {
  const [tab, setTab] = useState<"emoji" | "stickers">("emoji");
  const panel = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const onPointer = (event: PointerEvent) => {
      if (!panel.current?.contains(event.target as Node)) close.current();
    };
    const onKey = (event: KeyboardEvent) => event.key === "Escape" && close.current();
    window.addEventListener("pointerdown", onPointer, true);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("pointerdown", onPointer, true);
      window.removeEventListener("keydown", onKey);
    };
  }, []);
  return (
    <div ref={panel} className="popover emoji-picker clip absolute" role="dialog" aria-label="Emoji">
      {onSticker ? (
        <div className="emoji-tabs flex border-bottom-line" role="tablist">
          <button className="plain-button grow pad-2 quiet" type="button" role="tab" aria-selected={tab === "emoji"} onClick={() => setTab("emoji")}>Emoji</button>
          <button className="plain-button grow pad-2 quiet" type="button" role="tab" aria-selected={tab === "stickers"} onClick={() => setTab("stickers")}>Stickers</button>
        </div>
      ) : null}
      {tab === "emoji" || !onSticker ? <EmojiGrid onEmoji={onEmoji} /> : <StickerPicker onPick={onSticker} onProblem={onProblem} />}
    </div>
  );
}
