// The call room's stage: the people stage, a main tile with the others in a
// strip (filling the window on request), or the fitted grid.
import { useEffect } from "react";
import type { CallPerson } from "../../call/callMedia.js";
import type { CallExtras } from "../../call/extras.js";
import type { DialState } from "../../call/dialing.js";
import { chooseStage, type Layout, type TileSpec } from "./chooseStage.js";
import { PeopleStage } from "./PeopleStage.js";
import { Tile } from "./Tile.js";
import { TileGrid } from "./TileGrid.js";

export interface StageViewProps {
  title: string;
  people: readonly CallPerson[];
  live: boolean;
  connecting: boolean;
  voice: boolean;
  layout: Layout;
  pinned: string | null;
  onPin(identity: string | null): void;
  lastSpeaker: string | null;
  fill: boolean;
  onFill(fill: boolean): void;
  extras: CallExtras & { myHand: boolean };
  dial: { state: DialState; status: string; waiting: boolean } | null;
  callTime: string | null;
  wide: boolean;
  /** Managers may turn others' microphones off. */
  onMute?: (p: CallPerson) => void;
}

export function StageView(props: StageViewProps) {
  const { people, extras, pinned, onPin, fill, onFill } = props;
  const stage = chooseStage({
    live: props.live, dialing: !!props.dial?.waiting, voice: props.voice, people, layout: props.layout, pinned, lastSpeaker: props.lastSpeaker,
  });
  // A pin of somebody who left goes with them.
  useEffect(() => {
    if (pinned && !people.some((p) => p.identity === pinned)) onPin(null);
  }, [pinned, people, onPin]);
  // Escape leaves the filled window.
  const filling = fill && stage.kind === "main";
  useEffect(() => {
    if (!filling) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        onFill(false);
      }
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [filling, onFill]);

  if (stage.kind === "people") {
    return <PeopleStage title={props.title} people={people} connecting={props.connecting} dial={props.dial} callTime={props.callTime} />;
  }
  const tile = (t: TileSpec, extra: { big?: boolean; small?: boolean; size?: { width: number; height: number } } = {}) => {
    const p = t.person;
    return (
      <Tile key={t.key} person={p} source={t.source} {...extra}
        hand={p.isLocal ? extras.myHand : extras.hands.get(p.identity) === true}
        reactions={t.source === "camera" ? extras.reactions.get(p.identity) : undefined}
        pinned={pinned === p.identity}
        onPin={() => onPin(pinned === p.identity ? null : p.identity)}
        onFill={stage.kind === "main" && extra.big ? () => onFill(true) : undefined}
        onMute={props.onMute && !p.isLocal && p.micOn && t.source === "camera" ? () => props.onMute!(p) : undefined} />
    );
  };
  if (stage.kind === "grid") {
    return <TileGrid tiles={stage.tiles} wide={props.wide} render={(t, size) => tile(t, { size })} />;
  }
  return (
    <div className={filling ? "call-main stack gap-3 grow min-w-0 min-h-0 filled" : "call-main stack gap-3 grow min-w-0 min-h-0"}>
      <div className="call-main-tile row justify-center grow min-h-0">{tile(stage.main, { big: true })}</div>
      {filling ? (
        <button type="button" className="call-fill-exit font-inherit pointer absolute rounded-pill text-white" onClick={() => onFill(false)}>Show everyone again (Esc)</button>
      ) : stage.strip.length > 0 ? (
        <div className="call-strip flex gap-3 no-shrink">{stage.strip.map((t) => tile(t, { small: true }))}</div>
      ) : null}
    </div>
  );
}
