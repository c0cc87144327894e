import { Link, useLocation } from "react-router";
import { STYLE_LABELS, VIEW_LABELS, VIEWS, withQuery, workStyleView, type TaskView } from "./address.js";
import { usePopup } from "./usePopup.js";

export interface ViewPickerProps {
  view: TaskView;
  style: "board" | "list" | null;
  onStyle(style: "board" | "list"): void;
  onAskStyle(): void;
}

/** "Task view: …" and its menu of views and default choices. */
export function ViewPicker({ view, style, onStyle, onAskStyle }: ViewPickerProps) {
  const popup = usePopup();
  const { pathname, search } = useLocation();
  const own = style ? STYLE_LABELS[style] : STYLE_LABELS[workStyleView(style) === "board" ? "board" : "list"];
  return (
    <div className="relative" ref={popup.root}>
      <button
        ref={popup.button}
        type="button"
        className="task-tool hover-fill disabled-dim font-inherit inline-row gap-1-5 pointer bg-surface border-control rounded-md ink text-14"
        aria-haspopup="menu"
        aria-expanded={popup.open}
        onClick={() => popup.setOpen(!popup.open)}
        onKeyDown={(e) => {
          if (e.key === "ArrowDown" && !popup.open) {
            e.preventDefault();
            popup.setOpen(true);
            requestAnimationFrame(() => popup.panel.current?.querySelector<HTMLElement>("[aria-checked=true]")?.focus());
          }
        }}
      >
        {"Task view: " + VIEW_LABELS[view]}
      </button>
      {popup.open ? (
        <div className="popover task-menu rounded-lg stack gap-half absolute pad-2" role="menu" aria-label="Task views" ref={popup.panel} onKeyDown={popup.onKeyDown}>
          {VIEWS.map((v) => (
            <Link
              key={v}
              role="menuitemradio"
              aria-checked={v === view}
              tabIndex={-1}
              className="popover-item task-menu-item text-14"
              to={pathname + withQuery(search, { view: v })}
              replace
              onClick={() => popup.close(false)}
            >
              {VIEW_LABELS[v]}
            </Link>
          ))}
          <div className="task-menu-note border-top-line quiet text-12">{"Your default: " + own}</div>
          {(["board", "list"] as const).map((s) => (
            <button
              key={s}
              type="button"
              role="menuitem"
              tabIndex={-1}
              className="popover-item task-menu-item text-14"
              onClick={() => {
                popup.close();
                onStyle(s);
              }}
            >
              {"Default to " + STYLE_LABELS[s]}
            </button>
          ))}
          <button
            type="button"
            role="menuitem"
            tabIndex={-1}
            className="popover-item task-menu-item text-14"
            onClick={() => {
              popup.close();
              onAskStyle();
            }}
          >
            How I Like To Work
          </button>
        </div>
      ) : null}
    </div>
  );
}
