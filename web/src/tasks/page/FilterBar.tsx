// Search (250 ms after the last key), sort, the filters in their disclosure,
// and, once anything is chosen, the count, "Clear" and "Copy link".
import { useEffect, useRef, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { clock } from "../../app/api/clock.js";
import { useToast } from "../../app/ui/index.js";
import { useTasks } from "../provider/TasksProvider.js";
import { hasViewChoices, withQuery } from "./address.js";
import { copyText, shareableAddress } from "./copyLink.js";
import { usePopup } from "./usePopup.js";

export const SEARCH_DELAY_MS = 250;

const ORDER_CHOICES: [string, string][] = [
  ["", "Default order"],
  ["due", "Due first"],
  ["priority", "High priority first"],
  ["updated", "Recently updated"],
  ["created", "Newest first"],
  ["title", "Title A–Z"],
  ["title-desc", "Title Z–A"],
];

function useQueryEditor() {
  const { pathname, search } = useLocation();
  const navigate = useNavigate();
  const latest = useRef({ pathname, search });
  latest.current = { pathname, search };
  return (changes: Record<string, string | null>) =>
    navigate(latest.current.pathname + withQuery(latest.current.search, changes), { replace: true });
}

function SearchField({ value, set }: { value: string; set(q: string | null): void }) {
  const [text, setText] = useState(value);
  const timer = useRef<unknown>(null);
  useEffect(() => setText(value), [value]);
  useEffect(() => () => clock().clearTimeout(timer.current), []);
  const type = (next: string) => {
    setText(next);
    clock().clearTimeout(timer.current);
    timer.current = clock().setTimeout(() => set(next || null), SEARCH_DELAY_MS);
  };
  return (
    <div className="task-search row relative">
      <input className="bg-surface border-control rounded-md" type="search" aria-label="Search tasks" placeholder="Search, or #12" value={text} onChange={(e) => type(e.target.value)} />
      {text ? (
        <button
          type="button"
          className="task-search-clear pointer absolute quiet text-18"
          aria-label="Clear the search"
          onClick={() => {
            clock().clearTimeout(timer.current);
            setText("");
            set(null);
          }}
        >
          ×
        </button>
      ) : null}
    </div>
  );
}

function Select({ label, value, choices, set }: { label: string; value: string; choices: [string, string][]; set(v: string | null): void }) {
  return (
    <label className="task-select inline-row gap-1-5 quiet text-13">
      <span>{label}</span>
      <select value={value} onChange={(e) => set(e.target.value || null)}>
        {choices.map(([v, text]) => (
          <option key={v} value={v}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
}

export function FilterBar({ sort }: { sort: boolean }) {
  const { filters, data, total, me } = useTasks();
  const edit = useQueryEditor();
  const toast = useToast();
  const { pathname, search } = useLocation();
  const popup = usePopup();
  const query = new URLSearchParams(search);
  const set = (key: string) => (value: string | null) => void edit({ [key]: value });

  const people = data.people.filter((p) => p.user_id !== me.id);
  const who: [string, string][] = [["", "Anyone"], ["me", "Mine"], ["nobody", "Nobody yet"], ...people.map((p): [string, string] => [p.user_id, p.name])];
  const chosen = [filters.who, filters.when, filters.pri, filters.label].filter(Boolean).length;
  const copy = async () => {
    const address = shareableAddress(pathname, search);
    toast((await copyText(address)) ? "Link to this view copied." : address);
  };

  return (
    <div className="task-filters">
      <SearchField value={filters.q} set={set("q")} />
      {sort ? <Select label="Sort within groups" value={filters.order} choices={ORDER_CHOICES} set={set("order")} /> : null}
      <div className="relative" ref={popup.root}>
        <button
          ref={popup.button}
          type="button"
          className="task-tool hover-fill disabled-dim font-inherit inline-row gap-1-5 pointer bg-surface border-control rounded-md ink text-14"
          aria-expanded={popup.open}
          onClick={() => popup.setOpen(!popup.open)}
        >
          Filters
          {chosen > 0 ? <span className="task-badge inline-row justify-center rounded-pill bg-vor text-white text-12">{chosen}</span> : null}
        </button>
        {popup.open ? (
          <div className="popover task-panel bg-surface border-line rounded-lg shadow-overlay gap-3 fixed pad-3 stack gap-half absolute pad-2" ref={popup.panel} onKeyDown={popup.onKeyDown}>
            <Select label="Who" value={filters.who} choices={who} set={set("who")} />
            <Select label="When" value={filters.when} choices={[["", "Any date"], ["late", "Late"], ["week", "Due this week"], ["none", "No date"]]} set={set("when")} />
            <Select label="Priority" value={filters.pri} choices={[["", "Any priority"], ["high", "High"], ["normal", "Normal"], ["low", "Low"]]} set={set("pri")} />
            {data.labels.length > 0 ? (
              <Select label="Label" value={filters.label} choices={[["", "Any label"], ...data.labels.map((l): [string, string] => [l.id, l.name])]} set={set("label")} />
            ) : null}
          </div>
        ) : null}
      </div>
      {hasViewChoices(query) ? (
        <div className="inline-row gap-1 text-13">
          <span>{data.tasks.length + " of " + total}</span>
          <button
            type="button"
            className="task-link hover-fill disabled-dim text-vor font-inherit inline-row gap-1-5 pointer bg-surface border-control rounded-md ink text-14 text-left"
            onClick={() => void edit({ q: null, who: null, label: null, pri: null, when: null, order: null, group: null, columns: null })}
          >
            Clear
          </button>
          <button type="button" className="task-link hover-fill disabled-dim text-vor font-inherit inline-row gap-1-5 pointer bg-surface border-control rounded-md ink text-14 text-left" onClick={() => void copy()}>
            Copy link
          </button>
        </div>
      ) : null}
    </div>
  );
}
