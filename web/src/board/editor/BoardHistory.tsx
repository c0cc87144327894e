// The side panel of saved versions: pick one to look at it, then put it back or return.
import { useEffect, useState } from "react";
import { Spinner } from "../../app/ui/index.js";
import { formatFullDateTime, formatShortDateTime } from "../../app/format/index.js";
import { boardsApi, type BoardVersion } from "../page/api.js";

export interface BoardHistoryProps {
  boardId: string;
  looking: string | null;
  onPick(version: BoardVersion): void;
}

export function BoardHistory({ boardId, looking, onPick }: BoardHistoryProps) {
  const [versions, setVersions] = useState<BoardVersion[] | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let live = true;
    boardsApi.versions(boardId).then(
      (a) => live && setVersions(a.versions),
      () => live && setFailed(true),
    );
    return () => {
      live = false;
    };
  }, [boardId]);
  return (
    <div className="board-history-panel">
      <p className="board-panel-hint quiet text-13">Saved about every ten minutes while people work, and when the last person leaves.</p>
      {failed ? (
        <p role="alert">The history could not be loaded.</p>
      ) : versions === null ? (
        <Spinner label="Loading the history" />
      ) : versions.length === 0 ? (
        <p className="board-panel-hint quiet text-13">Nothing saved yet. Come back after some work on the board.</p>
      ) : (
        <ul className="bare-list stack gap-1">
          {versions.map((v) => (
            <li key={v.id}>
              <button type="button" className="board-version hover-fill font-inherit stack items-start gap-half full-width pointer rounded-sm ink text-14 text-left" aria-current={looking === v.id} onClick={() => onPick(v)}>
                <span title={formatFullDateTime(v.at)}>{formatShortDateTime(v.at)}</span>
                <span className="quiet text-12">
                  {v.objects} {v.objects === 1 ? "thing" : "things"}
                  {v.note ? ` · ${v.note}` : ""}
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

/** "The board as it was 16 Dec, 14:05" in the reader's own way of writing dates. */
export function versionMoment(at: string): string {
  const d = new Date(at);
  const day = d.toLocaleDateString(undefined, { day: "numeric", month: "short" });
  const time = d.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
  return `${day}, ${time}`;
}
