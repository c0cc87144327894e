import { useEffect, useRef, useState } from "react";
import { useLocation } from "react-router";
import { useApiData } from "../../app/api/index.js";
import { SortableList, type SortOrder } from "../../app/ui/charts/index.js";
import { Spinner } from "../../app/ui/index.js";
import { staffApi } from "../api.js";
import { date, plural, relative } from "../format.js";
import { LoadError, Paging, StatusBadge, useDebouncedQuery } from "../pieces.js";
import { PersonPanel } from "./PersonPanel.js";

export function PeopleTab() {
  const location = useLocation();
  // "person" in the address opens someone once, when the tab mounts.
  const asked = useRef(new URLSearchParams(location.search).get("person"));
  const { text, setText, q } = useDebouncedQuery();
  const [sort, setSort] = useState<SortOrder>("original");
  const [offset, setOffset] = useState(0);
  const [open, setOpen] = useState<string | null>(asked.current);
  useEffect(() => setOffset(0), [q, sort]);
  const list = useApiData(() => staffApi.people(q, offset, sort), [q, offset, sort]);
  const people = list.data?.people;

  return (
    <section className="staff-section grid min-w-0">
      <div className="toolbar staff-toolbar">
        <input className="field-input staff-search" type="search" aria-label="Name or email" placeholder="Name or email" value={text} onChange={(e) => setText(e.target.value)} />
      </div>
      <LoadError error={list.error} />
      {!people ? (
        list.error ? null : <Spinner label="Loading" />
      ) : people.length === 0 ? (
        <p className="staff-quiet quiet text-13">Nobody matches.</p>
      ) : (
        <SortableList sortOrder={sort} onSortOrder={setSort} serverSorted label="People">
          {people.map((p) => (
            <li key={p.id} data-sort-name={p.name} data-created={p.created_at} data-modified={p.modified_at ?? undefined}>
              <button type="button" className="staff-row plain-button grid gap-1 full-width border-bottom-line color-inherit text-left" onClick={() => setOpen(p.id)}>
                <span className="staff-row-main row wrap min-w-0">
                  <strong>{p.name}</strong>
                  {p.closed_at ? <StatusBadge tone="vor">Closed</StatusBadge> : p.suspended_at ? <StatusBadge tone="marmalade">Suspended</StatusBadge> : null}
                  <span className="staff-quiet quiet text-13">{p.email ?? "no email"}</span>
                </span>
                <span className="staff-row-facts flex wrap quiet text-12">
                  <span>{plural(p.projects, "project", "projects") + (p.owned > 0 ? ", owns " + p.owned : "")}</span>
                  <span>{"Active " + relative(p.last_active_at)}</span>
                  <span>{"Created " + date(p.created_at)}</span>
                  <span>{"Modified " + (date(p.modified_at) || "not recorded")}</span>
                </span>
              </button>
            </li>
          ))}
        </SortableList>
      )}
      {people ? <Paging offset={offset} shown={people.length} onOffset={setOffset} /> : null}
      {open ? <PersonPanel id={open} onClose={() => setOpen(null)} onChanged={list.reload} /> : null}
    </section>
  );
}
