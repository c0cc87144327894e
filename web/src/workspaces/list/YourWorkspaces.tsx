import { useEffect, useRef, useState } from "react";
import { Link, useLocation, useNavigate } from "react-router";
import { apiPost, apiRequest, useApiData } from "../../app/api/index.js";
import { badgeTotal, countText, VisibilityLabel, WorkspaceTile } from "../../app/chrome/index.js";
import { useProjectList } from "../../app/workspaces/index.js";
import { Button, Spinner, useToast } from "../../app/ui/index.js";
import { errorText, SOMETHING_WRONG } from "../errorText.js";
import { peopleCount } from "../frame.js";
import { LAST_PROJECT_KEY } from "../remember.js";
import { homeOf, homeRedirect, isFirstPage } from "./homeRedirect.js";
import "../screens.css";
import "./list.css";

interface Deleted {
  id: string;
  short_id: string;
  name: string;
}

function readLastProject(): string | null {
  try {
    return localStorage.getItem(LAST_PROJECT_KEY);
  } catch {
    return null;
  }
}

/** "/": the person's workspaces, and the deleted ones they can still bring back. */
export function YourWorkspaces() {
  const { projects, loaded, refresh } = useProjectList();
  const navigate = useNavigate();
  const toast = useToast();
  const deleted = useApiData(() => apiRequest<{ projects: Deleted[] }>("/projects?deleted=true"), [projects.length]);
  const [restoring, setRestoring] = useState<string | null>(null);
  const asked = (useLocation().state as { showList?: unknown } | null)?.showList === true;
  // Read once: the redirect belongs to the moment the app opened here.
  const firstPage = useRef(isFirstPage() && !asked).current;
  const decided = useRef(false);

  const deletedList = deleted.data?.projects ?? [];
  useEffect(() => {
    if (decided.current || !loaded) return;
    const deletedCount = deleted.data ? deletedList.length : deleted.error ? 1 : undefined;
    if (projects.length === 0 && deletedCount === undefined) return;
    decided.current = true;
    const target = homeRedirect({ projects, deletedCount, lastProject: readLastProject(), width: window.innerWidth, firstPage });
    // A link or a click may have moved the app on while the answers came; the
    // router may not have drawn it yet, but the address has it: stay there.
    if (target && window.location.pathname === "/") navigate(target, { replace: true });
  }, [loaded, projects, deleted.data, deleted.error, deletedList.length, firstPage, navigate]);

  const restore = async (w: Deleted) => {
    setRestoring(w.id);
    try {
      await apiPost(`/projects/${encodeURIComponent(w.short_id)}/restore`);
      refresh();
      deleted.reload();
      toast(w.name + " is back.");
    } catch (failure) {
      toast(errorText(failure, SOMETHING_WRONG));
    } finally {
      setRestoring(null);
    }
  };

  return (
    <div className="page-column workspaces-list">
      <header className="list-head">
        <h1 className="screen-title">Your workspaces</h1>
        <nav className="list-links flex wrap text-14" aria-label="Across workspaces">
          <Link to="/tasks">My tasks across every workspace</Link>
          <Link to="/discover">Discover public workspaces</Link>
        </nav>
      </header>
      {!loaded ? (
        <div className="workspace-loading flex justify-center quiet">
          <Spinner label="Loading" />
        </div>
      ) : projects.length === 0 ? (
        <div className="list-empty">
          <h2>No workspaces yet</h2>
          <p className="quiet-note">Start one, invite your team and get going. Chat, tasks, time and a whiteboard are all in one place.</p>
        </div>
      ) : (
        <ul className="workspace-cards bare-list grid gap-3">
          {projects.map((p) => {
            const total = badgeTotal(p);
            const extra = p.main_access === false ? "Space-only access" : p.role === "owner" ? "you own this" : peopleCount(p.member_count ?? 0);
            return (
              <li key={p.id} className="card list-row workspace-card relative pad-4">
                <Link to={homeOf(p)} className="workspace-card-link row gap-3 min-w-0 color-inherit no-underline">
                  <WorkspaceTile initials={p.initials ?? p.name.slice(0, 1).toUpperCase()} color={p.color} size={48} />
                  <span className="stack gap-half min-w-0">
                    <span className="workspace-card-name break-anywhere">{p.name}</span>
                    <VisibilityLabel visibility={p.visibility} extra={extra} />
                  </span>
                </Link>
                {total > 0 ? (
                  <span className="activity-total no-shrink rounded-pill bg-vor text-white text-13 bold">
                    <span aria-hidden>{countText(total)}</span>
                    <span className="visually-hidden">{total + " new"}</span>
                  </span>
                ) : null}
              </li>
            );
          })}
        </ul>
      )}
      {deletedList.length > 0 ? (
        <section className="panel people-card" aria-labelledby="deleted-title">
          <h2 id="deleted-title">Recently deleted</h2>
          <p className="quiet-note">You can restore these for 30 days after you delete them.</p>
          <ul className="stack-list member-list">
            {deletedList.map((w) => (
              <li key={w.id} className="list-row member-row">
                <span className="member-text stack gap-half min-w-0 member-name medium break-anywhere">{w.name}</span>
                <Button variant="secondary" size="sm" loading={restoring === w.id} onClick={() => void restore(w)}>
                  Restore
                </Button>
              </li>
            ))}
          </ul>
        </section>
      ) : null}
      <Link className="button button-primary button-md self-start" to="/new">
        Start a workspace
      </Link>
    </div>
  );
}
