// The names people read for the board's colour keys.
export const COLOUR_LABELS: Record<string, string> = {
  marmalade: "Marmalade", lemon: "Lemon", vor: "Vor", mint: "Mint", blueberry: "Blueberry", grey: "Grey", plain: "White",
  ink: "Ink", amber: "Amber", yellow: "Yellow", ok: "Green", agent: "Blueberry",
};
