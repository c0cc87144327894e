// Screens raise their own right-click menus through one window event, so one
// host draws every menu the same way.

export interface ContextAction {
  label: string;
  run: () => void | Promise<void>;
  disabled?: boolean;
}

export interface ContextActionsDetail {
  x: number;
  y: number;
  actions: ContextAction[];
  focus: Element | null;
}

export const CONTEXT_ACTIONS_EVENT = "vorpin:context-actions";

/** Inputs, text areas and editable content keep the browser's own menu. */
export function isTextEditingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.closest("input, textarea")) return true;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  return target.closest('[contenteditable]:not([contenteditable="false"])') !== null;
}

export function openContextMenu(event: { clientX: number; clientY: number; target: EventTarget | null; preventDefault(): void }, actions: ContextAction[]): void {
  if (isTextEditingTarget(event.target)) return;
  event.preventDefault();
  const detail: ContextActionsDetail = { x: event.clientX, y: event.clientY, actions, focus: document.activeElement };
  window.dispatchEvent(new CustomEvent(CONTEXT_ACTIONS_EVENT, { detail }));
}
