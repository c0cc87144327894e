// The editor's header: back to the boards, the name (renamed in place), who is here,
// the board menu and the faces of everyone here, which follow a person when clicked.
import { useState } from "react";
import { Link } from "react-router";
import { ArrowLeft, Pencil } from "lucide-react";
import { DisplayName } from "../../app/names/index.js";
import type { Peer } from "../model/types.js";
import { personColour } from "../canvas/colours.js";
import { firstName } from "./follow.js";

export const NAME_MAX = 60;

/** The text under the name on narrow screens: "2 people and Scout here now". */
export function hereLine(peers: readonly Peer[], me: { id: string }): string {
  const people = new Set([me.id, ...peers.filter((p) => !p.user.agent).map((p) => p.user.id)]);
  const agents = [...new Set(peers.filter((p) => p.user.agent).map((p) => p.user.name))];
  const n = people.size;
  return `${n} ${n === 1 ? "person" : "people"}${agents.length > 0 ? " and " + agents.join(", ") : ""} here now`;
}

/** The name to save, or null when nothing should be sent. */
export function renamed(typed: string, current: string): string | null {
  const name = typed.trim().slice(0, NAME_MAX);
  return name === "" || name === current ? null : name;
}

/** Each person or agent once, however many windows they have open. */
export function distinctPeers(peers: readonly Peer[], me: { id: string }): Peer[] {
  const seen = new Map<string, Peer>();
  for (const p of peers) if (p.user.id !== me.id && !seen.has(p.user.id)) seen.set(p.user.id, p);
  return [...seen.values()];
}

export interface EditorHeaderProps {
  name: string;
  boardsHref: string;
  writable: boolean;
  narrow: boolean;
  me: { id: string; name: string };
  peers: readonly Peer[];
  followed: number | null;
  onFace(p: Peer): void;
  onRename(name: string): void;
  menu: React.ReactNode;
}

function initials(name: string): string {
  const parts = name.trim().split(/\s+/).filter(Boolean);
  return ((parts[0]?.[0] ?? "?") + (parts.length > 1 ? parts[parts.length - 1]![0]! : "")).toUpperCase();
}

export function EditorHeader(p: EditorHeaderProps) {
  const [draft, setDraft] = useState<string | null>(null);
  const save = () => {
    if (draft === null) return;
    const next = renamed(draft, p.name);
    setDraft(null);
    if (next !== null) p.onRename(next);
  };
  const faces = distinctPeers(p.peers, p.me);
  return (
    <>
      <div className="board-head row gap-1-5 min-w-0 absolute bg-surface border-line rounded-lg" data-furniture="">
        <Link className="board-back hover-fill centered no-shrink rounded-sm ink" to={p.boardsHref} title="Back to boards" aria-label="Back to boards">
          <ArrowLeft size={18} aria-hidden="true" />
        </Link>
        <div className="min-w-0">
          <div className="row gap-half min-w-0">
            {draft !== null ? (
              <input
                className="board-name-field font-inherit border-control text-15 semibold"
                aria-label="Board name"
                maxLength={NAME_MAX}
                value={draft}
                autoFocus
                onChange={(e) => setDraft(e.target.value)}
                onBlur={save}
                onKeyDown={(e) => {
                  if (e.key === "Enter") save();
                  else if (e.key === "Escape") setDraft(null);
                }}
              />
            ) : (
              <>
                <h1 className="board-name flush truncate"><DisplayName name={p.name} /></h1>
                {p.writable ? (
                  <button type="button" className="board-icon-button board-rename" title="Rename" aria-label="Rename" onClick={() => setDraft(p.name)}>
                    <Pencil size={14} aria-hidden="true" />
                  </button>
                ) : null}
              </>
            )}
          </div>
          <p className="truncate flush quiet text-12">{p.narrow ? hereLine(p.peers, p.me) : "Everyone here sees the same board, live"}</p>
        </div>
      </div>
      <div className="board-head-right row gap-1-5 absolute bg-surface border-line rounded-lg pad-1" data-furniture="">
        {p.menu}
        <div className="board-faces row" role="group" aria-label="Here now">
          <span className="board-face board-here-name" title={`${p.me.name} (you)`} style={{ background: personColour(p.me.id) }}>
            {initials(p.me.name)}
          </span>
          {faces.map((peer) => {
            const following = p.followed !== null && peer.clientId === p.followed;
            const title = `${following ? "Stop following" : "Follow"} ${peer.user.name}${peer.user.agent ? ", agent" : ""}`;
            const colour = personColour(peer.user.id, peer.user.agent);
            return (
              <button
                key={peer.user.id}
                type="button"
                className="board-face board-here-name"
                title={title}
                aria-pressed={following}
                style={{ background: colour, boxShadow: following ? `0 0 0 2px var(--color-surface), 0 0 0 4px ${colour}` : undefined }}
                onClick={() => p.onFace(peer)}
              >
                {/* The initials are the face; the name says whom the button follows. */}
                <span aria-hidden>{initials(peer.user.name)}</span>
                <span className="visually-hidden">{title}</span>
              </button>
            );
          })}
        </div>
      </div>
    </>
  );
}

export { firstName };
