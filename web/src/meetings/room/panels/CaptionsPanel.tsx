// The live transcript: my switch, what the mode means, the lines per speaker.
import type { LiveCallValue } from "../../call/LiveCallProvider.js";
import { captionTime, groupCaptions } from "../../captions/captionGroups.js";

const SERVER_MODE = "While your microphone is on, what you say is turned into text by Vorpin's speech model. Everyone in the meeting sees it, it is saved with the meeting, and the notes afterwards are written from it.";
const BROWSER_MODE = "While your microphone is on, your browser turns what you say into text. Everyone in the meeting sees it, it is saved with the meeting, and the notes afterwards are written from it.";

export function CaptionsPanel({ cc }: { cc: LiveCallValue["cc"] }) {
  return (
    <>
      {cc.supported ? (
        <label className="row gap-2 text-14"><input type="checkbox" checked={cc.on} onChange={(e) => cc.setOn(e.target.checked)} /> Turn what I say into text</label>
      ) : <p>Your browser cannot turn speech into text. Chrome, Edge and Safari can. You still see what others say.</p>}
      {cc.supported ? <p className="call-note flush text-13">{cc.mode === "server" ? SERVER_MODE : BROWSER_MODE}</p> : null}
      {cc.problem ? <p className="call-problem">{cc.problem}</p> : null}
      {cc.lines.length === 0 ? <p className="call-empty flush text-13">Nothing said yet. Words appear here as people speak, with their microphone on.</p> : null}
      <ol className="stack-list call-captions gap-1-5 text-14">
        {groupCaptions(cc.lines).map((g) => (
          <li key={g.id}>
            <div className="call-caption-head"><strong>{g.speaker}</strong> <time className="text-12">{captionTime(g.at)}</time></div>
            {g.texts.map((t, i) => <p key={i}>{t}</p>)}
          </li>
        ))}
      </ol>
      {cc.interim ? <p className="call-interim flush text-13">{cc.interim}</p> : null}
    </>
  );
}
