// The animated emoji of the catalogue: stickers to send, and big emoji that move.
export interface AnimatedEmoji {
  emoji: string;
  name: string;
  code: string;
}

export const ANIMATED_EMOJI_BASE = "/media/animated-emoji/";

// The same list as "/media/animated-emoji/catalog.json".
export const animatedEmoji: AnimatedEmoji[] = [
  ["😀", "Grinning face", "1f600"], ["😂", "Tears of joy", "1f602"], ["😍", "Heart eyes", "1f60d"], ["🥰", "Smiling with hearts", "1f970"],
  ["😎", "Sunglasses", "1f60e"], ["🤔", "Thinking face", "1f914"], ["😢", "Crying face", "1f622"], ["😭", "Loudly crying", "1f62d"],
  ["😡", "Pouting face", "1f621"], ["😱", "Screaming in fear", "1f631"], ["🥳", "Party face", "1f973"], ["😴", "Sleeping face", "1f634"],
  ["👍", "Thumbs up", "1f44d"], ["👏", "Clapping hands", "1f44f"], ["🙏", "Folded hands", "1f64f"], ["💪", "Flexed biceps", "1f4aa"],
  ["👋", "Waving hand", "1f44b"], ["❤️", "Red heart", "2764_fe0f"], ["🔥", "Fire", "1f525"], ["🎉", "Party popper", "1f389"],
  ["✨", "Sparkles", "2728"], ["💯", "Hundred points", "1f4af"], ["✅", "Check mark", "2705"], ["🚀", "Rocket", "1f680"],
].map(([emoji, name, code]) => ({ emoji: emoji!, name: name!, code: code! }));

const byEmoji = new Map(animatedEmoji.map((e) => [e.emoji.replace(/\uFE0F/g, ""), e]));

/** The catalogue entry of one emoji, whatever its variation selector. */
export function animatedFor(emoji: string): AnimatedEmoji | null {
  return byEmoji.get(emoji.replace(/\uFE0F/g, "")) ?? null;
}

export const STICKER_UPLOAD_MAX = 4_194_304;
export const STICKER_TYPES: Record<string, string> = { "image/png": ".png", "image/webp": ".webp", "image/gif": ".gif" };
export const STICKER_REFUSED = "Choose a PNG, GIF or WebP sticker up to 4 MB.";

/** One's own sticker, renamed so that it counts as one; null when it may not be. */
export function ownSticker(file: File): File | null {
  const extension = STICKER_TYPES[file.type];
  if (!extension || file.size > STICKER_UPLOAD_MAX || file.size === 0) return null;
  return new File([file], `vorpin-sticker-${crypto.randomUUID()}${extension}`, { type: file.type });
}
