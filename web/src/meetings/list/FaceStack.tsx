import { Avatar } from "../../app/ui/index.js";
import type { Face } from "../types.js";

const SHOWN = 4;

/** Up to four faces, then "+" and how many more. */
export function FaceStack({ people }: { people: readonly Face[] }) {
  if (people.length === 0) return null;
  const rest = people.length - SHOWN;
  return (
    <span className="face-stack inline-row no-shrink" role="img" aria-label={people.map((p) => p.name).join(", ")}>
      {people.slice(0, SHOWN).map((p) => (
        <span key={p.id} className="face-stack-face inline-flex rounded-full">
          <Avatar name={p.name} src={p.avatar_url} userId={p.id} size={26} />
        </span>
      ))}
      {rest > 0 ? <span className="face-stack-more quiet text-13">{"+" + rest}</span> : null}
    </span>
  );
}
