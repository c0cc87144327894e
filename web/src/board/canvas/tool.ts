// The canvas's tools, apart from the canvas so the key map can name them.
export type Tool = "select" | "hand" | "draw" | "highlight" | "erase" | "sticky" | "shape" | "arrow" | "text" | "frame" | "comment";
