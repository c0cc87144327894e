import { useEffect, useState } from "react";
import { useLocation } from "react-router";
import { useApiData } from "../../app/api/index.js";
import { SortableList, type SortOrder } from "../../app/ui/charts/index.js";
import { Spinner } from "../../app/ui/index.js";
import { staffApi } from "../api.js";
import { useStaffNav } from "../console.js";
import { count, date, relative } from "../format.js";
import { LoadError, Paging, planTone, StatusBadge, useDebouncedQuery } from "../pieces.js";
import { isWorkspaceAddress, workspaceShortId } from "../shortId.js";
import { WorkspacePanel } from "./WorkspacePanel.js";

const PLANS = [null, "free", "basic", "pro"] as const;

export function WorkspacesTab() {
  const location = useLocation();
  const open = new URLSearchParams(location.search).get("open");
  const nav = useStaffNav();
  const { text, setText, q } = useDebouncedQuery();
  // A pasted workspace address searches for its short id.
  const query = isWorkspaceAddress(q) ? workspaceShortId(q) : q;
  const [plan, setPlan] = useState<string | null>(null);
  const [sort, setSort] = useState<SortOrder>("original");
  const [offset, setOffset] = useState(0);
  useEffect(() => setOffset(0), [query, plan, sort]);
  const list = useApiData(() => staffApi.workspaces(query, plan, offset, sort), [query, plan, offset, sort]);
  const rows = list.data?.projects;

  return (
    <section className="staff-section grid min-w-0">
      <div className="toolbar staff-toolbar">
        <input className="field-input staff-search" type="search" aria-label="Workspace name, id or owner's email" placeholder="Workspace name, id or owner's email"
          value={text} onChange={(e) => setText(e.target.value)} />
        <div className="staff-switch inline-flex wrap gap-1 border-line rounded-pill" role="group" aria-label="Plan">
          {PLANS.map((p) => (
            <button className="pointer rounded-pill ink" key={p ?? "all"} type="button" aria-pressed={plan === p} onClick={() => setPlan(p)}>{p ?? "All"}</button>
          ))}
        </div>
      </div>
      <LoadError error={list.error} />
      {!rows ? (list.error ? null : <Spinner label="Loading" />) : rows.length === 0 ? (
        <p className="staff-quiet quiet text-13">No workspaces match.</p>
      ) : (
        <SortableList sortOrder={sort} onSortOrder={setSort} serverSorted label="Workspaces">
          {rows.map((w) => (
            <li key={w.short_id} data-sort-name={w.name} data-created={w.created_at} data-modified={w.modified_at ?? undefined}>
              <button type="button" className="staff-row plain-button grid gap-1 full-width border-bottom-line color-inherit text-left" onClick={() => nav.openWorkspace(w.short_id)}>
                <span className="staff-row-main row wrap min-w-0">
                  <strong>{w.name}</strong>
                  {w.suspended_at ? <StatusBadge tone="vor">Suspended</StatusBadge> : null}
                  {w.read_only ? <StatusBadge tone="marmalade">Read-only</StatusBadge> : null}
                  <StatusBadge tone={planTone(w.plan)}>
                    {w.plan + (w.subscription === "past_due" ? ", failing" : w.subscription === "active" ? ", paying" : "")}
                  </StatusBadge>
                  <span className="staff-quiet quiet text-13">{(w.owner_email ?? w.owner_name ?? "no owner") + " · " + w.short_id}</span>
                </span>
                <span className="staff-row-facts flex wrap quiet text-12">
                  <span>{count(w.people) + " people, " + count(w.agents) + " agents"}</span>
                  {w.credits_month > 0 ? <span>{count(w.credits_month) + " credits this month"}</span> : null}
                  <span>{"Active " + relative(w.last_active)}</span>
                  <span>{"Created " + date(w.created_at)}</span>
                  <span>{"Modified " + (date(w.modified_at) || "not recorded")}</span>
                </span>
              </button>
            </li>
          ))}
        </SortableList>
      )}
      {rows ? <Paging offset={offset} shown={rows.length} onOffset={setOffset} /> : null}
      {open ? <WorkspacePanel shortId={open} onClose={() => nav.openTab("projects")} onChanged={list.reload} /> : null}
    </section>
  );
}
