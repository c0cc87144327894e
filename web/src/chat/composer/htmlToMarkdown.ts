// Pasted rich text as Markdown: sanitised first, then written element by element.
// Code blocks are set aside while white space is tidied, so their text stays as it was.
import DOMPurify from "dompurify";

const BLOCKS = new Set([
  "P", "DIV", "SECTION", "TR", "TABLE", "UL", "OL", "LI", "BLOCKQUOTE", "PRE", "H1", "H2", "H3", "H4", "H5", "H6",
  "ARTICLE", "HEADER", "FOOTER", "THEAD", "TBODY", "TFOOT",
]);

interface Context {
  cell: boolean;
  keep: boolean;
  depth: number;
  fences: string[];
}

function escapeText(text: string): string {
  return text.replace(/[\\`*_[\]]/g, (c) => "\\" + c);
}

const isBlock = (node: Node | null): boolean => !!node && node.nodeType === Node.ELEMENT_NODE && BLOCKS.has((node as Element).tagName);

function text(node: Text, ctx: Context): string {
  let value = node.data;
  if (!ctx.keep) {
    if (/^\s*$/.test(value) && (isBlock(node.previousSibling) || isBlock(node.nextSibling) || isBlock(node.parentNode))) {
      if (!node.previousSibling || !node.nextSibling || isBlock(node.previousSibling) || isBlock(node.nextSibling)) return "";
    }
    value = ctx.cell ? value.replace(/\s*\n\s*/g, " ") : value;
    value = value.replace(/[ \t\r\n\f]+/g, " ");
  }
  return escapeText(value);
}

/** Emphasis markers go inside any white space around their content. */
function wrap(inner: string, marker: string): string {
  const m = /^(\s*)([\s\S]*?)(\s*)$/.exec(inner)!;
  if (m[2] === "") return inner;
  return `${m[1]}${marker}${m[2]}${marker}${m[3]}`;
}

function href(raw: string): string | null {
  const link = raw.trim();
  if (!/^(https?:|mailto:)/i.test(link)) return null;
  return link.replace(/\(/g, "%28").replace(/\)/g, "%29").replace(/\s/g, (c) => encodeURIComponent(c));
}

function children(node: Node, ctx: Context): string {
  let out = "";
  for (const child of node.childNodes) out += convert(child, ctx);
  return out;
}

function fence(code: string): string {
  const longest = Math.max(0, ...(code.match(/`+/g) ?? []).map((run) => run.length));
  return "`".repeat(Math.max(3, longest + 1));
}

function table(element: HTMLTableElement, ctx: Context): string {
  const rows = [...element.querySelectorAll("tr")].filter((tr) => tr.closest("table") === element);
  const cells = rows.map((tr) =>
    [...tr.children]
      .filter((c) => c.tagName === "TD" || c.tagName === "TH")
      .map((c) => children(c, { ...ctx, cell: true }).trim().replace(/\|/g, "\\|").replace(/\n/g, "<br>")),
  );
  const width = Math.max(0, ...cells.map((r) => r.length));
  if (width === 0) return "";
  const line = (r: string[]) => `| ${[...r, ...Array(width - r.length).fill("")].join(" | ")} |`;
  const [head, ...rest] = cells;
  const body = [line(head!), line(Array(width).fill("---")), ...rest.map(line)];
  return `\n\n${body.join("\n")}\n\n`;
}

function list(element: Element, ctx: Context): string {
  const ordered = element.tagName === "OL";
  let n = 0;
  const lines: string[] = [];
  for (const item of element.children) {
    if (item.tagName !== "LI") continue;
    n++;
    const inner = children(item, { ...ctx, depth: ctx.depth + 1 }).replace(/\n{2,}/g, "\n").trim();
    const [first, ...more] = inner.split("\n");
    lines.push(`${"  ".repeat(ctx.depth)}${ordered ? `${n}. ` : "- "}${first ?? ""}`);
    for (const extra of more) lines.push(extra);
  }
  return `\n${lines.join("\n")}\n`;
}

function convert(node: Node, ctx: Context): string {
  if (node.nodeType === Node.TEXT_NODE) return text(node as Text, ctx);
  if (node.nodeType !== Node.ELEMENT_NODE) return "";
  const element = node as Element;
  const tag = element.tagName;
  switch (tag) {
    case "PRE": {
      const code = element.textContent ?? "";
      const mark = fence(code);
      ctx.fences.push(`${mark}\n${code.replace(/\n$/, "")}\n${mark}`);
      return `\n\n\u0000${ctx.fences.length - 1}\u0000\n\n`;
    }
    case "TABLE":
      return table(element as HTMLTableElement, ctx);
    case "CODE":
      return "`" + (element.textContent ?? "").replace(/`/g, "ˋ") + "`";
    case "BR":
      return "\n";
    case "STRONG":
    case "B":
      return wrap(children(element, ctx), "**");
    case "EM":
    case "I":
      return wrap(children(element, ctx), "*");
    case "S":
    case "DEL":
      return wrap(children(element, ctx), "~~");
    case "H1": case "H2": case "H3": case "H4": case "H5": case "H6":
      return `\n\n${"#".repeat(Number(tag[1]))} ${children(element, ctx).trim()}\n\n`;
    case "A": {
      const inner = children(element, ctx);
      const target = href(element.getAttribute("href") ?? "");
      return target && inner.trim() !== "" ? `[${inner.trim()}](${target})` : inner;
    }
    case "UL":
    case "OL":
      return list(element, ctx);
    case "BLOCKQUOTE": {
      const inner = children(element, ctx).replace(/\n{3,}/g, "\n\n").trim();
      return `\n\n${inner.split("\n").map((l) => "> " + l).join("\n")}\n\n`;
    }
    case "P": case "DIV": case "SECTION": case "TR":
      return `\n\n${children(element, ctx).trim()}\n\n`;
    case "TD":
    case "TH":
      return children(element, { ...ctx, cell: true }).trim() + " | ";
    default:
      return children(element, ctx);
  }
}

export function htmlToMarkdown(html: string): string {
  const fragment = DOMPurify.sanitize(html, {
    FORBID_TAGS: ["img", "svg", "math", "video", "audio", "style", "script"],
    ALLOW_DATA_ATTR: false,
    RETURN_DOM_FRAGMENT: true,
  }) as DocumentFragment;
  const ctx: Context = { cell: false, keep: false, depth: 0, fences: [] };
  const out = children(fragment, ctx).replace(/\n{3,}/g, "\n\n").trim();
  return out.replace(/\u0000(\d+)\u0000/g, (_, i: string) => ctx.fences[Number(i)]!);
}

/** Whether pasted HTML holds a table (it then goes in as a block of its own). */
export function hasTable(html: string): boolean {
  return /<table[\s>]/i.test(html);
}
