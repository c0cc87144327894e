import { type KeyboardEvent, useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal, flushSync } from "react-dom";
import { isShell } from "../bridge/ipc";
import { CONTEXT_ACTIONS_EVENT, type ContextAction, type ContextActionsDetail, isTextEditingTarget } from "./contextMenu";
import { useToast } from "./toast";
import "./menu.css";

const EDGE = 8;
const FAILED = "Could not complete that action. Try again.";

function statusBarHeight(): number {
  const value = getComputedStyle(document.documentElement).getPropertyValue("--desktop-status-height");
  return Number.parseFloat(value) || 0;
}

async function copyText(text: string): Promise<void> {
  await navigator.clipboard.writeText(text);
}

/** The shell's stand-in for the web view's own menu: copying and links only. */
export function shellActions(target: EventTarget | null): ContextAction[] {
  const actions: ContextAction[] = [];
  const selected = window.getSelection()?.toString() ?? "";
  if (selected !== "") actions.push({ label: "Copy", run: () => copyText(selected) });
  const link = target instanceof Element ? target.closest<HTMLAnchorElement>("a[href]") : null;
  if (link) {
    const href = link.href;
    actions.push({ label: "Open link", run: () => void window.open(href, "_blank", "noopener,noreferrer") });
    actions.push({ label: "Copy link", run: () => copyText(href) });
  }
  return actions;
}

export function ContextMenuHost() {
  const [menu, setMenu] = useState<ContextActionsDetail | null>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const toast = useToast();

  useEffect(() => {
    const onActions = (event: Event) => {
      setPlace(null);
      setMenu((event as CustomEvent<ContextActionsDetail>).detail);
    };
    // Runs after the page's own handlers, which claim the event by preventing it.
    const onNativeMenu = (event: MouseEvent) => {
      if (event.defaultPrevented || isTextEditingTarget(event.target)) return;
      event.preventDefault();
      const actions = shellActions(event.target);
      if (actions.length === 0) return;
      setPlace(null);
      setMenu({ x: event.clientX, y: event.clientY, actions, focus: document.activeElement });
    };
    window.addEventListener(CONTEXT_ACTIONS_EVENT, onActions);
    const shell = isShell();
    if (shell) window.addEventListener("contextmenu", onNativeMenu);
    return () => {
      window.removeEventListener(CONTEXT_ACTIONS_EVENT, onActions);
      if (shell) window.removeEventListener("contextmenu", onNativeMenu);
    };
  }, []);

  useLayoutEffect(() => {
    const el = menuRef.current;
    if (!menu || !el) return;
    const { width, height } = el.getBoundingClientRect();
    const maxLeft = window.innerWidth - width - EDGE;
    const maxTop = window.innerHeight - statusBarHeight() - height - EDGE;
    setPlace({ left: Math.max(EDGE, Math.min(menu.x, maxLeft)), top: Math.max(EDGE, Math.min(menu.y, maxTop)) });
  }, [menu]);

  // Only once placed: a hidden element cannot take focus.
  useEffect(() => {
    if (place) menuRef.current?.querySelector<HTMLButtonElement>("button:not(:disabled)")?.focus({ preventScroll: true });
  }, [place]);

  useEffect(() => {
    if (!menu) return;
    const close = () => setMenu(null);
    const outside = (event: Event) => {
      if (!(event.target instanceof Node) || !menuRef.current?.contains(event.target)) close();
    };
    window.addEventListener("pointerdown", outside, true);
    window.addEventListener("contextmenu", outside, true);
    window.addEventListener("scroll", outside, true);
    window.addEventListener("resize", close);
    window.addEventListener("blur", close);
    return () => {
      window.removeEventListener("pointerdown", outside, true);
      window.removeEventListener("contextmenu", outside, true);
      window.removeEventListener("scroll", outside, true);
      window.removeEventListener("resize", close);
      window.removeEventListener("blur", close);
    };
  }, [menu]);

  if (!menu) return null;

  const restoreFocus = () => {
    if (menu.focus instanceof HTMLElement && menu.focus.isConnected) menu.focus.focus({ preventScroll: true });
  };

  const choose = (action: ContextAction) => {
    // Gone from the page before the action runs, so a dialog it opens takes focus cleanly.
    flushSync(() => setMenu(null));
    restoreFocus();
    const failed = () => toast(FAILED);
    try {
      Promise.resolve(action.run()).catch(failed);
    } catch {
      failed();
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const items = [...menuRef.current!.querySelectorAll<HTMLButtonElement>("button:not(:disabled)")];
    const at = items.indexOf(document.activeElement as HTMLButtonElement);
    let next: number | null = null;
    if (event.key === "Escape" || event.key === "Tab") {
      event.preventDefault();
      event.stopPropagation();
      setMenu(null);
      restoreFocus();
      return;
    }
    if (event.key === "ArrowDown") next = at < 0 ? 0 : (at + 1) % items.length;
    else if (event.key === "ArrowUp") next = at < 0 ? items.length - 1 : (at - 1 + items.length) % items.length;
    else if (event.key === "Home") next = 0;
    else if (event.key === "End") next = items.length - 1;
    if (next === null || items.length === 0) return;
    event.preventDefault();
    items[next]!.focus();
  };

  return createPortal(
    <div
      ref={menuRef}
      className="context-menu"
      role="menu"
      aria-label="Actions"
      onKeyDown={onKeyDown}
      style={place ? { left: place.left, top: place.top } : { left: menu.x, top: menu.y, visibility: "hidden" }}
    >
      {menu.actions.map((action, i) => (
        <button key={i} type="button" role="menuitem" className="menu-item" disabled={action.disabled} onClick={() => choose(action)}>
          {action.label}
        </button>
      ))}
    </div>,
    document.body,
  );
}
