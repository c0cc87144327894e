// The meeting tools' entries of the board menu: comments, the timer, voting and templates.
import { useEffect, useRef } from "react";
import { LayoutTemplate, ListOrdered, MessageSquare, Timer, Vote } from "lucide-react";
import type { useMeetingTools } from "./useMeetingTools.js";

type Tools = ReturnType<typeof useMeetingTools>;

export function MeetingMenu({ tools, canWrite }: { tools: Tools; canWrite: boolean }) {
  const e = tools.entries;
  const root = useRef<HTMLDivElement>(null);
  // An open menu closes on any press outside it.
  useEffect(() => {
    if (!tools.menu) return;
    const down = (ev: PointerEvent) => {
      if (!(ev.target instanceof Node) || !root.current?.contains(ev.target)) e.closeMenu();
    };
    window.addEventListener("pointerdown", down, true);
    return () => window.removeEventListener("pointerdown", down, true);
  }, [tools.menu, e]);
  return (
    <div className="board-meeting-menu" ref={root} data-furniture="">
      <button type="button" title="Comments" aria-label="Comments" aria-pressed={tools.panel === "comments"} onClick={e.toggleComments}>
        <MessageSquare size={18} aria-hidden="true" />
        {e.openComments > 0 ? <span className="board-badge">{e.openComments}</span> : null}
      </button>
      {canWrite ? (
        <button type="button" title="Timer" aria-label="Timer" aria-expanded={tools.menu === "timer"} onClick={e.toggleTimer}>
          <Timer size={18} aria-hidden="true" />
        </button>
      ) : null}
      {canWrite ? (
        <button type="button" title={e.voteRunning ? "End voting" : "Vote"} aria-label={e.voteRunning ? "End voting" : "Vote"} aria-expanded={tools.menu === "vote"} onClick={e.toggleVote}>
          <Vote size={18} aria-hidden="true" />
        </button>
      ) : null}
      {e.showResults ? (
        <button type="button" title="Vote results" aria-label="Vote results" aria-pressed={tools.panel === "votes"} onClick={e.showResults}>
          <ListOrdered size={18} aria-hidden="true" />
        </button>
      ) : null}
      {canWrite ? (
        <button type="button" title="Templates" aria-label="Templates" onClick={e.openTemplates}>
          <LayoutTemplate size={18} aria-hidden="true" />
        </button>
      ) : null}
      {tools.menuPop}
    </div>
  );
}
