// Rewrites inside sanitised HTML work on its text nodes only: replacements are
// built as DOM nodes from plain text, so nothing inserted is ever parsed as markup.

const SKIPPED = new Set(["A", "CODE", "PRE"]);

export function parseFragment(html: string): HTMLTemplateElement {
  const template = document.createElement("template");
  template.innerHTML = html;
  return template;
}

function insideSkipped(node: Node, root: Node): boolean {
  for (let el = node.parentNode; el && el !== root; el = el.parentNode) {
    if (SKIPPED.has(el.nodeName)) return true;
  }
  return false;
}

/** The text nodes of `root` outside links, code and preformatted blocks. */
export function proseTextNodes(root: Node): Text[] {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const nodes: Text[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!insideSkipped(node, root)) nodes.push(node as Text);
  }
  return nodes;
}

/**
 * Replaces every match of `pattern` (global) in the prose text of `root` by
 * the node `make` returns; `make` returning null leaves the match as text.
 */
export function replaceInProse(root: Node, pattern: RegExp, make: (match: RegExpExecArray) => Node | null): void {
  for (const textNode of proseTextNodes(root)) {
    const text = textNode.data;
    pattern.lastIndex = 0;
    let last = 0;
    let changed = false;
    const parts: Node[] = [];
    for (let match = pattern.exec(text); match; match = pattern.exec(text)) {
      if (match[0] === "") {
        pattern.lastIndex++;
        continue;
      }
      const node = make(match);
      if (!node) continue;
      if (match.index > last) parts.push(document.createTextNode(text.slice(last, match.index)));
      parts.push(node);
      last = match.index + match[0].length;
      changed = true;
    }
    if (!changed) continue;
    if (last < text.length) parts.push(document.createTextNode(text.slice(last)));
    textNode.replaceWith(...parts);
  }
}
