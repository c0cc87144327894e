// The agenda in the call: numbered points that anyone who may speak ticks off
// for everyone.
import { agendaLines } from "./agenda.js";

export function AgendaPanel({ agenda, ticks, canTick, onTick }: { agenda: string; ticks: ReadonlyMap<number, boolean>; canTick: boolean; onTick(i: number, up: boolean): void }) {
  const lines = agendaLines(agenda);
  return (
    <>
      <p className="call-note flush text-13">Tick a point off when it is covered. Everyone in the call sees it.</p>
      <ol className="stack-list call-agenda gap-1-5 text-14">
        {lines.map((line, i) => (
          <li key={i}>
            <label className={ticks.get(i) ? "call-agenda-done" : undefined}>
              <input type="checkbox" checked={ticks.get(i) === true} disabled={!canTick} onChange={(e) => onTick(i, e.target.checked)} />
              <span className="call-agenda-number">{i + 1}.</span> <span>{line}</span>
            </label>
          </li>
        ))}
      </ol>
    </>
  );
}

/** "3 of 5 left", counting the points not ticked. */
export function agendaLeft(agenda: string | null | undefined, ticks: ReadonlyMap<number, boolean>): { open: number; all: number } {
  const all = agendaLines(agenda).length;
  let done = 0;
  for (let i = 0; i < all; i++) if (ticks.get(i)) done++;
  return { open: all - done, all };
}
