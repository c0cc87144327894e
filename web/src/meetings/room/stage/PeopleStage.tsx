// The stage without video: the rung people while dialling, "Connecting…",
// or the people in the call with the call's state; my camera small in a corner.
import { Avatar } from "../../../app/ui/index.js";
import type { CallPerson } from "../../call/callMedia.js";
import { ringNote, type DialState } from "../../call/dialing.js";
import { Video } from "../Video.js";

export interface PeopleStageProps {
  title: string;
  people: readonly CallPerson[];
  connecting: boolean;
  /** While dialling: the dial state and its status. */
  dial: { state: DialState; status: string } | null;
  /** "m:ss" since someone joined a call from a chat, or null. */
  callTime: string | null;
}

export function PeopleStage({ title, people, connecting, dial, callTime }: PeopleStageProps) {
  const me = people.find((p) => p.isLocal) ?? null;
  const remote = people.filter((p) => !p.isLocal);
  let faces: { id: string; name: string; avatar: string | null; note?: string; speaking?: boolean }[];
  let status: string;
  let label: string | null = null;
  if (dial?.state.dialing && dial.state.since === null) {
    faces = dial.state.dialing.people.map((p) => ({ id: p.id, name: p.name, avatar: p.avatar_url, note: ringNote(dial.state, p) }));
    status = dial.status;
  } else if (connecting) {
    faces = remote.map((p) => ({ id: p.identity, name: p.name, avatar: p.avatar }));
    status = "Connecting…";
  } else {
    const shown = people.length <= 2 ? remote : people;
    faces = shown.map((p) => ({ id: p.identity, name: p.name + (p.isLocal ? " (you)" : ""), avatar: p.avatar, speaking: p.speaking }));
    if (people.length > 2) label = title;
    status = remote.length === 0 ? "Waiting for others to join" : callTime ?? `${people.length} people`;
  }
  return (
    <div className="stack items-center justify-center gap-4 grow min-w-0 relative text-center">
      {label ? <p className="call-people-title flush">{label}</p> : null}
      <ul className="bare-list call-people-faces flex wrap justify-center gap-6">
        {faces.map((f) => (
          <li key={f.id} className={f.speaking ? "speaking" : undefined}>
            <Avatar name={f.name} src={f.avatar} size={faces.length > 4 ? 64 : 96} />
            <span className="call-people-name text-16 semibold">{f.name}</span>
            {f.note ? <span className="call-people-note text-13">{f.note}</span> : null}
          </li>
        ))}
      </ul>
      <p className="call-people-status flush text-16 tabular" role="status">{status}</p>
      {me?.camera ? <div className="call-self-corner clip absolute rounded-md"><Video track={me.camera} mirror /></div> : null}
    </div>
  );
}
