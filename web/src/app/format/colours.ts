// A stable colour pair for a name, for avatars and chips without a picture.

export interface TintPair {
  color: string;
  background: string;
}

const PAIRS: readonly TintPair[] = [
  { color: "var(--color-marmalade-text)", background: "var(--color-marmalade-tint)" },
  { color: "var(--color-ok-strong)", background: "var(--color-ok-tint)" },
  { color: "var(--color-vor-strong)", background: "var(--color-vor-tint)" },
  { color: "var(--color-text-quiet)", background: "var(--color-fill-subtle)" },
];

export function colourForName(text: string): TintPair {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) >>> 0;
  return PAIRS[h % PAIRS.length]!;
}
