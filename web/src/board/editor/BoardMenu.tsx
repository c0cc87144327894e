// The board's header menu: a row of icon buttons on wide screens, one list on narrow ones.
import { useEffect, useRef } from "react";
import { Clock, Keyboard, Menu, Presentation, ScanEye, type LucideIcon } from "lucide-react";
import type { HeaderMenu, MenuEntry } from "./slots.js";

export type OwnEntry = "present" | "spotlight" | "history" | "shortcuts";

export interface BoardMenuItem {
  key: string;
  label: string;
  title: string;
  icon: LucideIcon;
  badge?: number;
  pressed?: boolean;
  opens?: HeaderMenu;
  popover?: React.ReactNode;
  onSelect?(): void;
}

const ORDER = ["comments", "timer", "vote", "present", "spotlight", "history", "templates", "export", "shortcuts"];

export const OWN_ICONS: Record<OwnEntry, LucideIcon> = { present: Presentation, spotlight: ScanEye, history: Clock, shortcuts: Keyboard };

/** The editor's own entries and the features' entries in menu order. */
export function menuItems(own: BoardMenuItem[], given: readonly MenuEntry[]): BoardMenuItem[] {
  const all = [...own, ...given.map((g) => ({ ...g, key: g.slot, title: g.title ?? g.label }))];
  return all.sort((a, b) => ORDER.indexOf(a.key) - ORDER.indexOf(b.key));
}

export interface BoardMenuProps {
  items: BoardMenuItem[];
  narrow: boolean;
  menu: HeaderMenu | null;
  setMenu(menu: HeaderMenu | null): void;
}

export function BoardMenu({ items, narrow, menu, setMenu }: BoardMenuProps) {
  const root = useRef<HTMLDivElement>(null);
  // An open menu closes on any press outside it.
  useEffect(() => {
    if (menu === null) return;
    const down = (e: PointerEvent) => {
      if (!(e.target instanceof Node) || !root.current?.contains(e.target)) setMenu(null);
    };
    window.addEventListener("pointerdown", down, true);
    return () => window.removeEventListener("pointerdown", down, true);
  }, [menu, setMenu]);

  const press = (item: BoardMenuItem) => {
    if (item.opens) setMenu(menu === item.opens ? null : item.opens);
    else {
      setMenu(null);
      item.onSelect?.();
    }
  };
  const open = items.find((i) => i.opens !== undefined && i.opens === menu);

  if (narrow) {
    return (
      <div className="flex gap-half relative" ref={root} data-furniture="">
        <button type="button" className="board-icon-button" aria-label="Board menu" title={menu === null ? "Board menu" : undefined} aria-expanded={menu !== null} onClick={() => setMenu(menu === null ? "more" : null)}>
          <Menu size={18} aria-hidden="true" />
        </button>
        {menu === "more" ? (
          <div className="board-popover absolute bg-surface border-line rounded-lg pad-2 board-menu-list stack" role="menu" aria-label="Board menu">
            {items.map((item) => (
              <button className="row relative pointer rounded-sm ink text-left" key={item.key} type="button" role="menuitem" title={item.title} onClick={() => press(item)}>
                <item.icon size={16} aria-hidden="true" />
                <span>{item.label}</span>
                {item.badge ? <span className="board-badge absolute rounded-pill bg-vor text-white text-center">{item.badge}</span> : null}
              </button>
            ))}
          </div>
        ) : open ? (
          <div className="board-popover absolute bg-surface border-line rounded-lg pad-2" role="dialog" aria-label={open.label}>
            {open.popover}
          </div>
        ) : null}
      </div>
    );
  }
  return (
    <div className="flex gap-half relative" ref={root} data-furniture="">
      {items.map((item) => (
        <span key={item.key} className="relative">
          <button
            type="button"
            className="board-icon-button"
            // The browser's tip would sit over the button's own open menu.
            title={item.opens && menu === item.opens ? undefined : item.title}
            // A count on the button is part of its name as a word of its own, as it shows.
            aria-label={item.badge ? `${item.label}, ${item.badge}` : item.label}
            aria-pressed={item.pressed}
            aria-expanded={item.opens ? menu === item.opens : undefined}
            onClick={() => press(item)}
          >
            <item.icon size={18} aria-hidden="true" />
            {item.badge ? <span className="board-badge absolute rounded-pill bg-vor text-white text-center">{item.badge}</span> : null}
          </button>
          {item.opens && menu === item.opens ? (
            <div className="board-popover absolute bg-surface border-line rounded-lg pad-2" role="dialog" aria-label={item.label}>
              {item.popover}
            </div>
          ) : null}
        </span>
      ))}
    </div>
  );
}
