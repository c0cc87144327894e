import { useState } from "react";
import { useApiData } from "../../app/api/index.js";
import { SortableList, type SortOrder } from "../../app/ui/charts/index.js";
import { Spinner } from "../../app/ui/index.js";
import { staffApi } from "../api.js";
import { useStaffNav } from "../console.js";
import { relative } from "../format.js";
import { LoadError, RecordDates } from "../pieces.js";

export function LogTab() {
  const log = useApiData(() => staffApi.log(), []);
  const [sort, setSort] = useState<SortOrder>("original");
  const nav = useStaffNav();
  const entries = log.data?.log;
  return (
    <section className="staff-section grid min-w-0">
      <LoadError error={log.error} />
      {!entries ? (log.error ? null : <Spinner label="Loading" />) : entries.length === 0 ? <p className="staff-quiet quiet text-13">Nothing yet.</p> : (
        <SortableList sortOrder={sort} onSortOrder={setSort} label="Staff log">
          {entries.map((e) => (
            <li key={e.id} className="staff-log-entry border-bottom-line" data-sort-name={e.action} data-created={e.created_at}>
              <details>
                <summary className="pointer break-anywhere">
                  <strong>{e.staff_name}</strong> <span>{e.action}</span>
                  {e.note ? <span className="staff-log-note">{" (" + e.note + ")"}</span> : null}
                  <span className="staff-quiet quiet text-13"> {relative(e.created_at)}</span>
                </summary>
                <div className="staff-log-more grid gap-1-5 text-13">
                  <RecordDates created={e.created_at} immutable />
                  <p>{e.note ?? "No additional note."}</p>
                  <div className="toolbar gap-2">
                    {e.project_short_id ? <button type="button" className="text-button staff-link underline" onClick={() => nav.openWorkspace(e.project_short_id!)}>Open workspace</button> : null}
                    {e.target_type === "user" && e.target_id ? <button type="button" className="text-button staff-link underline" onClick={() => nav.openPerson(e.target_id!)}>Open person</button> : null}
                  </div>
                </div>
              </details>
            </li>
          ))}
        </SortableList>
      )}
    </section>
  );
}
