// The chat wallpapers: doodles, white, patterns in three tints, plain colours.

export interface ChatBackground {
  key: string;
  label: string;
  pattern: string;
  /** The colour's name. */
  colour: string;
  /** Background colour. */
  tint: string;
  /** Pattern colour. */
  line: string;
}

const doodles: ChatBackground[] = [
  ["marmalade", "Marmalade", "#FFF3CC", "#D8B954"],
  ["mint", "Mint", "#DCEFE8", "#669786"],
  ["vor", "Vor", "#F6E3EA", "#BE8198"],
  ["agent", "Blueberry", "#E8E3FC", "#8F80C9"],
  ["grey", "Grey", "#E9E7EC", "#96909F"],
].map(([key, label, tint, line]) => ({ key: key!, label: label!, pattern: "doodles", colour: label!, tint: tint!, line: line! }));

const PATTERNS: [string, string][] = [
  ["contours", "Contours"],
  ["waves", "Slow waves"],
  ["orbits", "Orbits"],
  ["confetti", "Little sparks"],
  ["weave", "Soft weave"],
  ["pebbles", "Pebbles"],
  ["botanical", "Botanical"],
];

const PATTERN_TINTS: [string, string, string, string][] = [
  ["sand", "Sand", "#EEE7DA", "#918474"],
  ["sea", "Sea glass", "#DCEFEA", "#568579"],
  ["lilac", "Lilac", "#E9E1F3", "#827395"],
];

const patterns: ChatBackground[] = PATTERNS.flatMap(([pattern, patternLabel]) =>
  PATTERN_TINTS.map(([suffix, colour, tint, line]) => ({ key: `${pattern}-${suffix}`, label: `${patternLabel} · ${colour}`, pattern, colour, tint, line })),
);

const plainColours: ChatBackground[] = [
  ["ivory", "Ivory", "#F2EADB"],
  ["sand", "Sand", "#E6D5B8"],
  ["peach", "Peach", "#F4C6AF"],
  ["rose", "Rose", "#F0C3D3"],
  ["lilac", "Lilac", "#D9CAED"],
  ["periwinkle", "Periwinkle", "#C9D3F3"],
  ["sky", "Sky", "#BEDCEE"],
  ["sea", "Sea glass", "#C0E3D9"],
  ["sage", "Sage", "#D0DDC1"],
  ["olive", "Olive", "#DBDCAF"],
  ["slate", "Slate", "#C5CFD9"],
  ["clay", "Clay", "#DFBDB0"],
].map(([name, label, colour]) => ({ key: `plain-${name}`, label: label!, pattern: "plain", colour: label!, tint: colour!, line: colour! }));

export const chatBackgrounds: readonly ChatBackground[] = [
  ...doodles,
  { key: "plain", label: "Plain", pattern: "plain", colour: "White", tint: "#FFFFFF", line: "#FFFFFF" },
  ...patterns,
  ...plainColours,
];

export function chatBackground(key: string | null | undefined): ChatBackground | undefined {
  return chatBackgrounds.find((b) => b.key === key);
}
