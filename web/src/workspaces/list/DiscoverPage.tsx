import { useEffect, useState } from "react";
import { Link } from "react-router";
import { apiRequest, useApiData } from "../../app/api/index.js";
import { AppFrame, WorkspaceTile } from "../../app/chrome/index.js";
import { markdownPlainText } from "../../app/markdown/index.js";
import { Spinner } from "../../app/ui/index.js";
import { relativeTime } from "../home/formats.js";
import "../screens.css";
import "./list.css";

interface Found {
  short_id: string;
  name: string;
  initials: string;
  color: string;
  description: string;
  active_at: string;
  people: number;
  agents: number;
  member: boolean;
  asked: boolean;
}

export const SEARCH_DELAY_MS = 250;

/** The typed text, settled for a moment and trimmed. */
function useSettled(text: string): string {
  const [settled, setSettled] = useState(text.trim());
  useEffect(() => {
    const timer = setTimeout(() => setSettled(text.trim()), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [text]);
  return settled;
}

const plural = (n: number, one: string, many: string) => n + (n === 1 ? one : many);

/** "/discover": public workspaces that let people find them. */
export function DiscoverPage() {
  const [typed, setTyped] = useState("");
  const q = useSettled(typed);
  const { data, error, loading } = useApiData(() => apiRequest<{ projects: Found[] }>("/discover?q=" + encodeURIComponent(q)), [q]);
  const found = data?.projects ?? [];

  return (
    <AppFrame>
      <div className="page-column discover-page">
        <header className="list-head">
          <h1 className="screen-title">Discover</h1>
          <p className="quiet-note">
            Public workspaces open to new people. Open one to see what it is about and ask to join; the team decides. What is inside stays with the team until you are in.
          </p>
        </header>
        <input
          className="field-input"
          type="search"
          aria-label="Search public workspaces"
          placeholder="Search by name or what it is about"
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
        />
        {error && !data ? (
          <p className="form-error" role="alert">
            {error.message}
          </p>
        ) : loading && !data ? (
          <div className="workspace-loading flex justify-center quiet">
            <Spinner label="Loading" />
          </div>
        ) : found.length === 0 ? (
          <div className="list-empty">
            <h2>{q ? "Nothing matches that" : "No open workspaces yet"}</h2>
            <p className="quiet-note">
              {q
                ? "Try other words."
                : "When an owner makes a workspace public and lets people find it, it shows up here. You can do that for your own workspaces in Workspace settings."}
            </p>
          </div>
        ) : (
          <ul className="discover-results bare-list grid gap-3">
            {found.map((w) => (
              <li key={w.short_id}>
                <Link to={`/p/${w.short_id}`} className="card discover-card items-start row gap-3 min-w-0 pad-4 color-inherit no-underline">
                  <WorkspaceTile initials={w.initials} color={w.color} size={48} />
                  <span className="discover-text stack gap-half min-w-0">
                    <span className="workspace-card-name break-anywhere">{w.name}</span>
                    <span className="quiet-note">{"Active " + relativeTime(w.active_at, Date.now())}</span>
                    <span className="clamp-2">{markdownPlainText(w.description) || "No description yet."}</span>
                    <span className="quiet-note">
                      {plural(w.people, " person", " people") + (w.agents > 0 ? " · " + plural(w.agents, " agent", " agents") : "")}
                    </span>
                  </span>
                  <span className={"discover-state no-shrink bg-subtle rounded-pill text-13 semibold" + (w.member ? " is-in" : "")}>{w.member ? "You are in" : w.asked ? "Asked" : "Ask to join"}</span>
                </Link>
              </li>
            ))}
          </ul>
        )}
      </div>
    </AppFrame>
  );
}
