// The notes editor's formatting buttons, as text changes on the selection.
export type NoteTool = "bold" | "italic" | "bullets" | "numbers" | "link";

export interface NoteEdit {
  text: string;
  /** The selection afterwards. */
  start: number;
  end: number;
}

/** Applies a tool to `text` with the selection [start, end). */
export function applyNoteTool(text: string, start: number, end: number, tool: NoteTool): NoteEdit {
  const picked = text.slice(start, end);
  const put = (inner: string, before: string, after: string): NoteEdit => ({
    text: text.slice(0, start) + before + inner + after + text.slice(end),
    start: start + before.length,
    end: start + before.length + inner.length,
  });
  if (tool === "bold") return put(picked || "text", "**", "**");
  if (tool === "italic") return put(picked || "text", "_", "_");
  if (tool === "link") return put(picked || "link", "[", "](https://)");
  // Lists work on whole lines: from the start of the first selected line to the end of the last.
  const from = text.lastIndexOf("\n", start - 1) + 1;
  const nextBreak = text.indexOf("\n", end > start ? end - 1 : start);
  const to = nextBreak < 0 ? text.length : nextBreak;
  const lines = text.slice(from, to).split("\n");
  const marked = lines.map((line, i) => (tool === "bullets" ? "- " : i + 1 + ". ") + line).join("\n");
  return { text: text.slice(0, from) + marked + text.slice(to), start: from, end: from + marked.length };
}
