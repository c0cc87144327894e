// The call room's header: title, time, who takes notes, recording, hands,
// people, places, agenda, the whiteboard and the window actions.
import { useEffect, useState } from "react";
import { Minimize2, PictureInPicture2, UserPlus } from "lucide-react";

export interface Place {
  label: string;
  path: string;
}

export interface CallHeaderProps {
  title: string;
  voiceOnly: boolean;
  /** ms when someone else first joined, or null. */
  since: number | null;
  notesBy?: string | null;
  recordingSince: number | null;
  hands: number;
  peopleCount: number;
  onPeople(): void;
  places: readonly Place[];
  onPlace(place: Place): void;
  agendaLeft: { open: number; all: number } | null;
  onAgenda(): void;
  onShareBoard?: () => void;
  onPopOut?: () => void;
  onShrink?: () => void;
  onInvite?: () => void;
  /** The reduced bar keeps these in "More". */
  reduced: boolean;
  /** The room itself is being recorded. */
  roomRecorded?: boolean;
}

export const clockText = (ms: number) => {
  const s = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(s / 3600);
  const mm = String(Math.floor((s % 3600) / 60)).padStart(h > 0 ? 2 : 1, "0");
  return `${h > 0 ? h + ":" : ""}${mm}:${String(s % 60).padStart(2, "0")}`;
};

/** A clock that ticks once a second while it is shown. */
function Running({ since, prefix = "" }: { since: number; prefix?: string }) {
  const [, tick] = useState(0);
  useEffect(() => {
    const t = setInterval(() => tick((n) => n + 1), 1000);
    return () => clearInterval(t);
  }, []);
  return <span className="call-time">{prefix}{clockText(Date.now() - since)}</span>;
}

export function CallHeader(p: CallHeaderProps) {
  return (
    <header className="call-header row wrap">
      <h2>{p.voiceOnly ? "Voice call" : p.title}</h2>
      {p.since !== null ? <Running since={p.since} /> : null}
      {p.notesBy ? <span className="call-badge rounded-pill text-13">{p.notesBy} is taking notes</span> : null}
      {p.recordingSince !== null ? <span className="call-badge rounded-pill text-13 call-badge-rec"><Running since={p.recordingSince} prefix="Recording " /></span> : null}
      {p.roomRecorded ? <span className="call-badge rounded-pill text-13 call-badge-rec" data-room-recording="">Recorded</span> : null}
      {p.hands > 0 ? <span className="call-badge rounded-pill text-13">{p.hands} {p.hands === 1 ? "hand" : "hands"} up</span> : null}
      <span className="grow" />
      <button type="button" className="call-head-button font-inherit inline-row gap-1-5 pointer rounded-sm color-inherit text-14" onClick={p.onPeople}>{p.peopleCount > 2 ? `${p.peopleCount} people` : "People"}</button>
      {!p.reduced ? (
        <>
          {p.places.map((place) => (
            <button key={place.path} type="button" className="call-head-button font-inherit inline-row gap-1-5 pointer rounded-sm color-inherit text-14" title={`Open ${place.label.toLowerCase()} and keep the call in a small window`}
              onClick={() => p.onPlace(place)}>{place.label}</button>
          ))}
          {p.agendaLeft && p.agendaLeft.all > 0 ? <button type="button" className="call-head-button font-inherit inline-row gap-1-5 pointer rounded-sm color-inherit text-14" onClick={p.onAgenda}>Agenda · {p.agendaLeft.open} left</button> : null}
          {p.onShareBoard ? <button type="button" className="call-head-button font-inherit inline-row gap-1-5 pointer rounded-sm color-inherit text-14" onClick={p.onShareBoard}>Share whiteboard</button> : null}
        </>
      ) : null}
      {p.onPopOut ? (
        <button type="button" className="call-head-icon font-inherit inline-row gap-1-5 pointer rounded-sm color-inherit text-14" aria-label="Open the call in its own window" title="Open the call in its own window" onClick={p.onPopOut}>
          <PictureInPicture2 size={18} aria-hidden />
        </button>
      ) : null}
      {p.onShrink ? (
        <button type="button" className="call-head-icon font-inherit inline-row gap-1-5 pointer rounded-sm color-inherit text-14" aria-label="Make the call small and keep using Vorpin" title="Make the call small and keep using Vorpin" onClick={p.onShrink}>
          <Minimize2 size={18} aria-hidden />
        </button>
      ) : null}
      {p.onInvite ? (
        <button type="button" className="call-head-button font-inherit inline-row gap-1-5 pointer rounded-sm color-inherit text-14" onClick={p.onInvite}><UserPlus size={16} aria-hidden /> Invite</button>
      ) : null}
    </header>
  );
}
