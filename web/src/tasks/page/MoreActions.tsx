// "More task actions": import, settings and the archive, each for those allowed.
import { usePopup } from "./usePopup.js";

export interface MoreAction {
  label: string;
  run(): void;
}

export function MoreActions({ actions }: { actions: MoreAction[] }) {
  const popup = usePopup();
  if (actions.length === 0) return null;
  return (
    <div className="relative" ref={popup.root}>
      <button
        ref={popup.button}
        type="button"
        className="task-tool hover-fill disabled-dim font-inherit inline-row gap-1-5 pointer bg-surface border-control rounded-md ink text-14"
        aria-haspopup="menu"
        aria-expanded={popup.open}
        aria-label="More task actions"
        title={popup.open ? undefined : "More task actions"}
        onClick={() => popup.setOpen(!popup.open)}
      >
        •••
      </button>
      {popup.open ? (
        <div className="popover task-menu rounded-lg stack gap-half absolute pad-2" role="menu" aria-label="More task actions" ref={popup.panel} onKeyDown={popup.onKeyDown}>
          {actions.map((a) => (
            <button
              key={a.label}
              type="button"
              role="menuitem"
              tabIndex={-1}
              className="popover-item task-menu-item text-14"
              onClick={() => {
                popup.close(false);
                a.run();
              }}
            >
              {a.label}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}
