// Dot voting over the canvas: the start menu, the bar while it runs, one's own badges, and the results.
import type { BoardHandle } from "../model/useBoard.js";
import type { BoardObject, BoardVote, Viewport } from "../model/types.js";
import { objectBox } from "../geometry/boxes.js";
import { VOTES_EACH, myPicks, objectLabel, resultsSummary, startVote, tally, voteKeys, votesLeftText } from "./vote.js";
import "./vote.css";

export function readVote(value: unknown): BoardVote | undefined {
  const v = value as Partial<BoardVote> | undefined;
  if (!v || typeof v.id !== "string" || !VOTES_EACH.includes(v.per as BoardVote["per"])) return undefined;
  return v as BoardVote;
}

export function VoteMenu({ board, per, setPer, onStart }: { board: BoardHandle; per: BoardVote["per"]; setPer(p: BoardVote["per"]): void; onStart(): void }) {
  return (
    <div className="board-vote-menu border-box">
      <h3 className="text-15">Start a vote</h3>
      <p className="quiet text-13">Everyone here clicks the notes or things they like best. Votes stay hidden until you end it.</p>
      <fieldset className="row gap-1-5 unpadded">
        <legend className="text-13">Votes each</legend>
        {VOTES_EACH.map((n) => (
          <button key={n} type="button" aria-pressed={per === n} onClick={() => setPer(n)}>{n}</button>
        ))}
      </fieldset>
      <button type="button" className="is-primary" onClick={() => { board.shared("session", "vote", startVote(per, Date.now(), board.me)); onStart(); }}>
        Start voting
      </button>
    </div>
  );
}

export const endVote = (board: BoardHandle, vote: BoardVote) => board.shared("session", "vote", { ...vote, active: false });

export function VoteBar({ board, vote, wide }: { board: BoardHandle; vote: BoardVote; wide: boolean }) {
  const used = myPicks(board.votes, vote, board.me.id, board.objects).length;
  return (
    <div className="board-vote-bar inline-row gap-3 border-box max-w-full bg-surface rounded-pill ink text-13 nowrap" role="status" data-furniture="">
      <strong>{votesLeftText(vote.per, used)}</strong>
      {wide ? <span className="min-w-0 clip quiet">Click things to vote, click again to take it back</span> : null}
      {board.canWrite || vote.by === board.me.id ? <button type="button" onClick={() => endVote(board, vote)}>End voting</button> : null}
    </div>
  );
}

/** Badges on the board: one's own dots while the vote runs, everyone's counts after it ends. */
export function VoteBadges({ board, objects, vote, viewport: v }: { board: BoardHandle; objects: ReadonlyMap<string, BoardObject>; vote: BoardVote; viewport: Viewport }) {
  const badges: [string, string][] = vote.active
    ? myPicks(board.votes, vote, board.me.id, objects).map((id) => [id, "●"])
    : tally(board.votes, vote.id, objects).counts.map(([id, n]) => [id, String(n)]);
  return (
    <>
      {badges.map(([id, text]) => {
        const o = objects.get(id);
        if (!o) return null;
        const b = objectBox(o);
        return (
          <span key={id} className="board-vote-badge centered border-box absolute rounded-lg no-events text-surface" data-mine={vote.active || undefined} data-vote-for={id} style={{ left: (b.x + b.w) * v.z + v.x, top: b.y * v.z + v.y }}>
            {text}
          </span>
        );
      })}
    </>
  );
}

export function VoteResults({ board, objects, vote, onPick, onClose }: { board: BoardHandle; objects: ReadonlyMap<string, BoardObject>; vote: BoardVote; onPick(o: BoardObject): void; onClose(): void }) {
  const result = tally(board.votes, vote.id, objects);
  const clear = () => {
    for (const key of voteKeys(board.votes, vote.id)) board.shared("votes", key, undefined);
    board.shared("session", "vote", undefined);
    onClose();
  };
  return (
    <div className="board-vote-panel stack">
      <p className="flush text-13">{resultsSummary(result.voters, vote.per)}</p>
      {result.counts.length === 0 ? (
        <p className="flush quiet text-13">Nobody voted.</p>
      ) : (
        <ol className="bare-list board-vote-results">
          {result.counts.map(([id, n], i) => (
            <li key={id}>
              <button className="row full-width text-left" type="button" onClick={() => onPick(objects.get(id)!)}>
                <span className="board-vote-rank quiet">{i + 1}</span>
                <span className="board-vote-label grow min-w-0 truncate">{objectLabel(objects.get(id)!)}</span>
                <span className="board-vote-count rounded-pill text-surface bold">{n}</span>
              </button>
            </li>
          ))}
        </ol>
      )}
      {board.canWrite ? <button type="button" className="board-side-action" onClick={clear}>Clear the results</button> : null}
    </div>
  );
}

