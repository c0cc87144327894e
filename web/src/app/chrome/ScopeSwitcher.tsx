import { type KeyboardEvent, useEffect, useId, useRef, useState } from "react";
import "./chrome.css";

export interface ScopeChoice {
  value: string;
  label: string;
  color?: string;
}

export interface ScopeSwitcherProps {
  choices: ScopeChoice[];
  value: string;
  /** A choice's value, or "browse" for the Spaces page. */
  onChoose: (value: string) => void;
  accessLabel?: string;
  onCreate?: () => void;
}

const ITEMS = "[role=menuitemradio],[role=menuitem]";

/** The Space chooser: a button and its menu of Spaces. */
export function ScopeSwitcher({ choices, value, onChoose, accessLabel, onCreate }: ScopeSwitcherProps) {
  const [open, setOpen] = useState(false);
  // Which item gets focus once the menu is in the page.
  const [focusOnOpen, setFocusOnOpen] = useState<"checked" | null>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const accessId = useId();
  const current = choices.find((c) => c.value === value);

  const items = () => [...(menuRef.current?.querySelectorAll<HTMLElement>(ITEMS) ?? [])];

  useEffect(() => {
    if (!open) return;
    if (focusOnOpen === "checked") {
      const list = items();
      (list.find((el) => el.getAttribute("aria-checked") === "true") ?? list[0])?.focus();
      setFocusOnOpen(null);
    }
    const onPress = (event: PointerEvent) => {
      if (!rootRef.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", onPress, true);
    return () => document.removeEventListener("pointerdown", onPress, true);
  }, [open, focusOnOpen]);

  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) buttonRef.current?.focus();
  };
  const choose = (next: string) => {
    close(true);
    onChoose(next);
  };

  const onButtonKey = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
    event.preventDefault();
    setOpen(true);
    setFocusOnOpen("checked");
  };

  const onMenuKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const list = items();
    if (list.length === 0) return;
    const at = list.indexOf(document.activeElement as HTMLElement);
    let next: number | null = null;
    switch (event.key) {
      case "ArrowDown":
        next = (at + 1) % list.length;
        break;
      case "ArrowUp":
        next = (at <= 0 ? list.length : at) - 1;
        break;
      case "Home":
        next = 0;
        break;
      case "End":
        next = list.length - 1;
        break;
      case "Escape":
        event.preventDefault();
        event.stopPropagation();
        close(true);
        return;
      default:
        return;
    }
    event.preventDefault();
    list[next]!.focus();
  };

  return (
    <div className="scope-switcher inline-row gap-2 relative" ref={rootRef}>
      <button
        ref={buttonRef}
        type="button"
        className="scope-switcher-button font-inherit inline-row gap-2 min-w-0 pointer bg-surface border-control rounded-pill pad-x-3 ink semibold nowrap"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label={"Switch Space: " + (current?.label ?? "Space")}
        aria-describedby={accessLabel ? accessId : undefined}
        onClick={() => setOpen((was) => !was)}
        onKeyDown={onButtonKey}
      >
        {current?.color ? <span className={"scope-dot tile-" + current.color} aria-hidden /> : null}
        <span className="scope-switcher-label min-w-0 clip">{current?.label ?? "Space"}</span>
      </button>
      {accessLabel ? (
        <span id={accessId} className="scope-access quiet text-13">
          {accessLabel}
        </span>
      ) : null}
      {open ? (
        <div className="scope-menu stack absolute bg-surface border-line rounded-md pad-1 shadow-overlay" role="menu" aria-label="Spaces" ref={menuRef} onKeyDown={onMenuKey}>
          {choices.map((c) => (
            <button
              key={c.value}
              type="button"
              role="menuitemradio"
              aria-checked={c.value === value}
              tabIndex={-1}
              className="scope-item plain-button row gap-2 rounded-sm pad-2-3 ink text-left"
              onClick={() => choose(c.value)}
            >
              {c.color ? <span className={"scope-dot tile-" + c.color} aria-hidden /> : null}
              {c.label}
            </button>
          ))}
          {onCreate ? (
            <button
              type="button"
              role="menuitem"
              tabIndex={-1}
              className="scope-item plain-button row gap-2 rounded-sm pad-2-3 ink text-left"
              onClick={() => {
                close(true);
                onCreate();
              }}
            >
              New Space
            </button>
          ) : null}
          <button type="button" role="menuitem" tabIndex={-1} className="scope-item plain-button row gap-2 rounded-sm pad-2-3 ink text-left" onClick={() => choose("browse")}>
            Browse Spaces
          </button>
        </div>
      ) : null}
    </div>
  );
}
