import { type KeyboardEvent, useEffect, useId, useState } from "react";
import { useNavigate } from "react-router";
import { apiRequest } from "../api/index.js";
import { Dialog } from "../ui/index.js";
import { type PaletteResult, type PaletteStage, type PaletteTask, paletteResults } from "./paletteSearch.js";
import "./chrome.css";

/** Raised on the window for "New task"; quick add listens. Detail: {projectKey}. */
export const QUICK_CREATE_EVENT = "vorpin:quick-create";

export const PALETTE_PLACEHOLDER = "Find a task (words or #12), a page, or do something";

export const SHORTCUTS: readonly [string, string][] = [
  ["C", "Quick add a task"],
  ["Cmd K or Ctrl K", "Go to a task or page, or start something"],
  ["?", "These shortcuts"],
  ["Esc", "Close what is open"],
  ["Enter, in quick add", "Make the task"],
  ["Shift Enter, in quick add", "Make it and open it"],
  ["@ or #, in chat", "Name someone, or link a task"],
  ["Ctrl or Cmd Enter", "Send a comment"],
];

interface TaskList {
  tasks: PaletteTask[];
  stages: PaletteStage[];
}

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName);
}

const modalOpen = () => document.querySelector("[data-vorpin-dialog]") !== null;

function useWorkspaceTasks(projectKey: string, active: boolean): TaskList {
  const [list, setList] = useState<TaskList>({ tasks: [], stages: [] });
  useEffect(() => {
    if (!active) return;
    let current = true;
    apiRequest<{ tasks?: PaletteTask[]; stages?: PaletteStage[] }>("/projects/" + encodeURIComponent(projectKey) + "/tasks?scope=all").then(
      (answer) => {
        if (current) setList({ tasks: Array.isArray(answer?.tasks) ? answer.tasks : [], stages: Array.isArray(answer?.stages) ? answer.stages : [] });
      },
      // Without tasks the palette still goes to pages.
      () => {},
    );
    return () => {
      current = false;
    };
  }, [projectKey, active]);
  return list;
}

export function ShortcutsDialog({ onClose }: { onClose: () => void }) {
  return (
    <Dialog title="Keyboard shortcuts" onClose={onClose} compact>
      <dl className="shortcuts grid gap-2 flush">
        {SHORTCUTS.map(([keys, what]) => (
          <div key={keys} className="shortcut flex between gap-3">
            <dt>
              <kbd>{keys}</kbd>
            </dt>
            <dd className="flush quiet">{what}</dd>
          </div>
        ))}
      </dl>
    </Dialog>
  );
}

/** "Go to or do": Ctrl or Cmd + K in a workspace. */
export function CommandPalette({ projectKey }: { projectKey: string }) {
  const [open, setOpen] = useState(false);
  const [shortcuts, setShortcuts] = useState(false);
  const [query, setQuery] = useState("");
  const [active, setActive] = useState(0);
  const navigate = useNavigate();
  const list = useWorkspaceTasks(projectKey, open);
  const listId = useId();

  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === "k") {
        event.preventDefault();
        setQuery("");
        setActive(0);
        setOpen((was) => !was);
        return;
      }
      if (event.key === "?" && !event.ctrlKey && !event.metaKey && !isEditable(event.target) && !modalOpen()) {
        event.preventDefault();
        setShortcuts(true);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const results = paletteResults(query, list.tasks, list.stages);
  const base = "/p/" + projectKey + "/";

  const run = (result: PaletteResult) => {
    setOpen(false);
    if (result.kind === "task") {
      navigate(base + "tasks?task=" + encodeURIComponent(result.task.id));
      return;
    }
    const { action } = result;
    if (action.key === "shortcuts") setShortcuts(true);
    else if (action.key === "new-task") window.dispatchEvent(new CustomEvent(QUICK_CREATE_EVENT, { detail: { projectKey } }));
    else if (action.path) navigate(base + action.path);
  };

  const onInputKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (results.length === 0) return;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const step = event.key === "ArrowDown" ? 1 : -1;
      setActive((at) => (Math.min(at, results.length - 1) + step + results.length) % results.length);
    } else if (event.key === "Enter") {
      event.preventDefault();
      run(results[Math.min(active, results.length - 1)]!);
    }
  };

  const at = Math.min(active, results.length - 1);
  return (
    <>
      {open ? (
        <Dialog title="Go to or do" onClose={() => setOpen(false)}>
          <input
            className="palette-input font-inherit full-width border-box border-control rounded-md pad-x-3"
            type="text"
            aria-label={PALETTE_PLACEHOLDER}
            placeholder={PALETTE_PLACEHOLDER}
            role="combobox"
            aria-expanded
            aria-controls={listId}
            aria-activedescendant={results.length > 0 ? listId + "-" + at : undefined}
            value={query}
            onChange={(event) => {
              setQuery(event.target.value);
              setActive(0);
            }}
            onKeyDown={onInputKey}
          />
          {results.length === 0 ? (
            <p className="quiet">Nothing matches.</p>
          ) : (
            <ul className="palette-results unpadded" role="listbox" id={listId} aria-label="Results">
              {results.map((result, i) => (
                <li
                  key={result.kind === "task" ? "t" + result.task.id : "a" + result.action.key}
                  id={listId + "-" + i}
                  role="option"
                  aria-selected={i === at}
                  className={"palette-result flex between gap-3 pointer rounded-sm pad-2-3" + (i === at ? " is-active" : "")}
                  onMouseDown={(event) => event.preventDefault()}
                  onClick={() => run(result)}
                >
                  <span>{result.kind === "task" ? result.label : result.action.label}</span>
                  {result.kind === "task" ? (
                    result.done ? <span className="quiet text-13">done</span> : null
                  ) : result.action.hint ? (
                    <kbd className="quiet text-13">{result.action.hint}</kbd>
                  ) : null}
                </li>
              ))}
            </ul>
          )}
        </Dialog>
      ) : null}
      {shortcuts ? <ShortcutsDialog onClose={() => setShortcuts(false)} /> : null}
    </>
  );
}
