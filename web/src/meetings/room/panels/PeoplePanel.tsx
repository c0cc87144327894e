// Who is in the call (names as typed, never markup), and who was asked and is not here.
import { Avatar } from "../../../app/ui/index.js";
import type { CallPerson } from "../../call/callMedia.js";
import { userOf } from "../../call/identity.js";

export interface Invitee {
  user_id: string;
  name: string;
}

export function PeoplePanel({ people, invited, hands, onMute, onInvite }: {
  people: readonly CallPerson[]; invited: readonly Invitee[]; hands: ReadonlyMap<string, boolean>;
  onMute?: (p: CallPerson) => void; onInvite?: () => void;
}) {
  const here = new Set(people.map((p) => userOf(p.identity)));
  const away = invited.filter((i) => !here.has(i.user_id));
  return (
    <>
      <h4 className="call-people-head">In the call ({people.length})</h4>
      <ul className="call-people-list">
        {people.map((p) => (
          <li key={p.identity}>
            <Avatar name={p.name} src={p.avatar} size={28} />
            <span className="call-people-list-name">{p.name}{p.isLocal ? " (you)" : ""}</span>
            {hands.get(p.identity) ? <span className="call-people-tag">Hand up</span> : null}
            {!p.speaks ? <span className="call-people-tag">Listening</span> : !p.micOn ? <span className="call-people-tag">Muted</span> : null}
            {onMute && !p.isLocal && p.micOn ? <button type="button" onClick={() => onMute(p)}>Mute {p.name}</button> : null}
          </li>
        ))}
      </ul>
      {away.length > 0 ? (
        <>
          <h4 className="call-people-head">Asked, not here yet ({away.length})</h4>
          <ul className="call-people-list">
            {away.map((i) => (
              <li key={i.user_id}><Avatar name={i.name} size={28} /><span className="call-people-list-name">{i.name}</span></li>
            ))}
          </ul>
        </>
      ) : null}
      {onInvite ? <button type="button" className="call-panel-action" onClick={onInvite}>Invite</button> : null}
    </>
  );
}
