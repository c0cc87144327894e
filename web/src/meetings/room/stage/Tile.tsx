// One tile: a participant's camera or screen (or their avatar), name, muted
// and connection marks, a raised hand, reactions rising, and on hover the
// tile's actions.
import { memo, useEffect, useState } from "react";
import { Avatar } from "../../../app/ui/index.js";
import type { CallPerson } from "../../call/callMedia.js";
import type { Reaction } from "../../call/extras.js";
import { Video } from "../Video.js";

export const REACTION_RISE_MS = 6500;

export interface TileProps {
  person: CallPerson;
  source: "camera" | "screen";
  big?: boolean;
  small?: boolean;
  hand?: boolean;
  reactions?: readonly Reaction[];
  pinned?: boolean;
  /** Width and height (px) when the grid lays it out. */
  size?: { width: number; height: number };
  onMute?: () => void;
  onPin?: () => void;
  onFill?: () => void;
}

/** A reaction's horizontal place, the same for the same reaction on every render. */
const placeOf = (id: number) => 12 + ((id * 37) % 70);

function Reactions({ reactions }: { reactions: readonly Reaction[] }) {
  const [, tick] = useState(0);
  const next = reactions.length > 0 ? Math.min(...reactions.map((r) => r.at + REACTION_RISE_MS)) - Date.now() : null;
  useEffect(() => {
    if (next === null) return;
    const t = setTimeout(() => tick((n) => n + 1), Math.max(50, next));
    return () => clearTimeout(t);
  }, [next, reactions]);
  const now = Date.now();
  const shown = reactions.filter((r) => now - r.at < REACTION_RISE_MS);
  return (
    <div className="clip absolute inset-0 no-events" aria-live="polite">
      {shown.map((r) => <span key={r.id} className="call-reaction absolute" style={{ left: `${placeOf(r.id)}%` }}>{r.e}</span>)}
    </div>
  );
}

function TileView({ person, source, big, small, hand, reactions = [], pinned, size, onMute, onPin, onFill }: TileProps) {
  const track = source === "screen" ? person.screen : person.camera;
  const name = person.name + (source === "screen" ? "'s screen" : person.isLocal ? " (you)" : "");
  const classes = ["call-tile row justify-center no-shrink relative clip rounded-lg", big ? "big" : "", small ? "small" : "", source === "screen" ? "screen" : "", person.speaking ? "speaking" : ""].filter(Boolean).join(" ");
  return (
    <div className={classes} data-identity={person.identity} data-source={source} data-hand={hand ? "up" : undefined}
      style={size ? { width: size.width, height: size.height } : undefined} onDoubleClick={onFill}>
      {track ? <Video track={track} mirror={person.isLocal && source === "camera"} contain={source === "screen"} />
        : <div className="row justify-center"><Avatar name={person.name} src={person.avatar} size={small ? 40 : 72} /></div>}
      <div className="call-tile-name absolute truncate text-13">
        <span className="call-tile-label">{name}</span>
        {source === "camera" && !person.micOn ? <span className="call-muted" role="img" aria-label="Microphone off"> 🔇</span> : null}
        {person.quality === "poor" ? <span className="call-quality"> · Weak connection</span> : person.quality === "lost" ? <span className="call-quality"> · Connection lost</span> : null}
      </div>
      {hand ? <div className="call-hand absolute text-13 semibold">Hand up</div> : null}
      {reactions.length > 0 ? <Reactions reactions={reactions} /> : null}
      {onMute || onPin || onFill ? (
        <div className="call-tile-actions flex wrap gap-1-5 absolute">
          {onMute ? <button className="pointer" type="button" onClick={onMute}>Mute {person.name}</button> : null}
          {onPin ? <button className="pointer" type="button" title="Pin to the middle" onClick={onPin}>{pinned ? "Unpin " : "Pin "}{person.name}</button> : null}
          {onFill ? <button className="pointer" type="button" onClick={onFill}>Fill the window</button> : null}
        </div>
      ) : null}
    </div>
  );
}

export const Tile = memo(TileView);
