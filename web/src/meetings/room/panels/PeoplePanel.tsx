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
      <h4 className="call-people-head text-13 semibold">In the call ({people.length})</h4>
      <ul className="call-people-list bare-list stack gap-1-5">
        {people.map((p) => (
          <li className="row gap-2 text-14" key={p.identity}>
            <Avatar name={p.name} src={p.avatar} size={28} />
            <span className="grow min-w-0 truncate">{p.name}{p.isLocal ? " (you)" : ""}</span>
            {hands.get(p.identity) ? <span className="call-people-tag text-12">Hand up</span> : null}
            {!p.speaks ? <span className="call-people-tag text-12">Listening</span> : !p.micOn ? <span className="call-people-tag text-12">Muted</span> : null}
            {onMute && !p.isLocal && p.micOn ? <button className="pointer color-inherit" type="button" onClick={() => onMute(p)}>Mute {p.name}</button> : null}
          </li>
        ))}
      </ul>
      {away.length > 0 ? (
        <>
          <h4 className="call-people-head text-13 semibold">Asked, not here yet ({away.length})</h4>
          <ul className="call-people-list bare-list stack gap-1-5">
            {away.map((i) => (
              <li className="row gap-2 text-14" key={i.user_id}><Avatar name={i.name} size={28} /><span className="grow min-w-0 truncate">{i.name}</span></li>
            ))}
          </ul>
        </>
      ) : null}
      {onInvite ? <button type="button" className="call-panel-action font-inherit pointer self-start rounded-sm color-inherit" onClick={onInvite}>Invite</button> : null}
    </>
  );
}
