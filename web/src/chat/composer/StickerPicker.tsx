// "Say it with a sticker": the catalogue's animated emoji, and one's own picture.
import { useEffect, useRef, useState } from "react";
import { ANIMATED_EMOJI_BASE, animatedEmoji, ownSticker, STICKER_REFUSED, type AnimatedEmoji } from "./stickers.js";

export const STICKER_LOAD_FAILED = "Could not load this sticker. Try again.";

const reducedMotion = () => typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;

/** The animated picture while on screen; the plain emoji with reduced motion or when it fails. */
export function AnimatedEmojiImage({ item, size }: { item: AnimatedEmoji; size: number }) {
  const holder = useRef<HTMLSpanElement>(null);
  const [near, setNear] = useState(typeof IntersectionObserver === "undefined");
  const [failed, setFailed] = useState(false);
  const [still] = useState(reducedMotion);
  useEffect(() => {
    const element = holder.current;
    if (!element || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver((entries) => setNear(entries.some((e) => e.isIntersecting)), { rootMargin: "100px" });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return (
    <span ref={holder} className="animated-emoji" style={{ width: size, height: size, fontSize: size * 0.8 }}>
      {near && !still && !failed ? (
        <img className="block" src={`${ANIMATED_EMOJI_BASE}${item.code}.webp`} alt={item.emoji} width={size} height={size} draggable={false} onError={() => setFailed(true)} />
      ) : (
        item.emoji
      )}
    </span>
  );
}

export function StickerPicker({ onPick, onProblem }: { onPick(file: File): void; onProblem(text: string): void }) {
  const [busy, setBusy] = useState<string | null>(null);
  const own = useRef<HTMLInputElement>(null);
  const choose = async (item: AnimatedEmoji) => {
    if (busy) return;
    setBusy(item.code);
    try {
      const answer = await fetch(`${ANIMATED_EMOJI_BASE}${item.code}.gif`);
      if (!answer.ok) throw new Error(STICKER_LOAD_FAILED);
      const blob = await answer.blob();
      onPick(new File([blob], `vorpin-sticker-${item.code}.gif`, { type: "image/gif" }));
    } catch (failure) {
      onProblem(failure instanceof Error && failure.message === STICKER_LOAD_FAILED ? STICKER_LOAD_FAILED : "Could not add sticker.");
    } finally {
      setBusy(null);
    }
  };
  return (
    <div className="pad-3">
      <p className="sticker-title semibold">Say it with a sticker</p>
      <div className="sticker-grid grid gap-1">
        {animatedEmoji.map((item) => (
          <button key={item.code} type="button" aria-label={`Add ${item.name} sticker`} disabled={busy !== null} onClick={() => void choose(item)}>
            <AnimatedEmojiImage item={item} size={48} />
          </button>
        ))}
      </div>
      <button type="button" className="sticker-own font-inherit pointer bg-surface border-control rounded-pill" onClick={() => own.current?.click()}>Add your own</button>
      <input
        ref={own}
        type="file"
        accept="image/png,image/webp,image/gif"
        hidden
        onChange={(event) => {
          const file = event.target.files?.[0];
          event.target.value = "";
          if (!file) return;
          const sticker = ownSticker(file);
          if (sticker) onPick(sticker);
          else onProblem(STICKER_REFUSED);
        }}
      />
      <p className="sticker-credit quiet">Animated stickers drawn from Noto Color Emoji (SIL Open Font License).</p>
    </div>
  );
}
