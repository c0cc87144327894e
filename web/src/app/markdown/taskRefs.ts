import { parseFragment, replaceInProse } from "./textNodes";

export interface TaskRefOptions {
  /** The workspace address that "/tasks?n=" is appended to. */
  base: string;
  title: (number: number) => string | null | undefined;
}

// "#" and 1-6 digits, at the start or after white space or "(", and followed by
// the end, white space or closing punctuation; so "a#12" and "#1234567" stay text.
const TASK_REF = /(?<=^|[\s(])#(\d{1,6})(?=$|[\s.,;:!?)])/gu;

const TITLE_MAX = 48;

function shortTitle(title: string): string {
  const chars = Array.from(title);
  return chars.length > TITLE_MAX ? chars.slice(0, TITLE_MAX - 1).join("") + "…" : title;
}

// The base comes from the app, but it ends up in an href: anything but a
// same-site path or a web address is refused rather than linked.
function safeBase(base: string): boolean {
  if (base.startsWith("/")) return !base.startsWith("//") && !base.startsWith("/\\");
  try {
    const url = new URL(base);
    return url.protocol === "https:" || url.protocol === "http:";
  } catch {
    return false;
  }
}

/** Links task references in the prose text of `root` (already sanitised). */
export function linkTaskRefsIn(root: Node, { base, title }: TaskRefOptions): void {
  if (!safeBase(base)) return;
  replaceInProse(root, TASK_REF, (match) => {
    const number = Number(match[1]);
    const link = document.createElement("a");
    link.setAttribute("href", `${base}/tasks?n=${number}`);
    link.className = "task-ref hover-underline";
    const known = title(number);
    link.textContent = `#${match[1]}` + (known ? ` ${shortTitle(known)}` : "");
    return link;
  });
}

/** Links "#12"-style task references in sanitised HTML. */
export function linkTaskRefs(html: string, options: TaskRefOptions): string {
  const fragment = parseFragment(html);
  linkTaskRefsIn(fragment.content, options);
  return fragment.innerHTML;
}
