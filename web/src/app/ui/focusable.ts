// Which elements a dialog or menu moves focus between.

function hidden(el: Element, root: Element): boolean {
  for (let node: Element | null = el; node && node !== root.parentElement; node = node.parentElement) {
    if (node instanceof HTMLElement && node.hidden) return true;
    const style = getComputedStyle(node);
    if (style.display === "none" || style.visibility === "hidden") return true;
  }
  return false;
}

function disabled(el: Element): boolean {
  return (el as HTMLButtonElement).disabled === true || el.getAttribute("aria-disabled") === "true";
}

/** The enabled, visible elements of `root` matching `selector`, in document order. */
export function focusableIn(root: Element, selector: string): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(selector)].filter((el) => !disabled(el) && !hidden(el, root));
}

export const DIALOG_FOCUSABLE = "button, input, textarea, select, a[href]";
export const MENU_FOCUSABLE = "button, a[href]";

/** Moves focus one step through `items`, wrapping; from outside them it starts at an end. */
export function cycleFocus(items: HTMLElement[], current: Element | null, step: 1 | -1): void {
  if (items.length === 0) return;
  const at = current ? items.indexOf(current as HTMLElement) : -1;
  const next = at < 0 ? (step > 0 ? 0 : items.length - 1) : (at + step + items.length) % items.length;
  items[next]!.focus();
}
