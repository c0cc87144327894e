// A poll message: the card loads the poll, reloads on its events and at its
// expiry, and sends the reader's votes and the manager's actions.
import { Lock, MoreHorizontal, Pin, PinOff } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useSignedInPersonId } from "../../app/accounts/AuthProvider.js";
import { ApiError, clock } from "../../app/api/index.js";
import { useRealtime } from "../../app/realtime/useRealtime.js";
import { pollApi } from "./api.js";
import { exportPoll } from "./exportPoll.js";
import { choiceLine, closesText, expiryReloadIn, leaders, optionLocked, OPTION_MAX, percentOf, voteButton } from "./rules.js";
import type { PollState } from "./types.js";
import "./polls.css";

const SAVE_FAILED = "Could not save this poll. Try again.";
const LEADING_EMOJI = /^(\p{Extended_Pictographic}\uFE0F?(?:\u200D\p{Extended_Pictographic}\uFE0F?)*)/u;

export interface PollViewProps {
  poll: PollState;
  interactive: boolean;
  pinned: boolean;
  onPin?: () => void;
  busy?: boolean;
  selection: string[];
  onSelection?: (next: string[]) => void;
  onVote?: () => void;
  /** "More poll actions" and what it offers. */
  actions?: {
    withdraw?: () => void;
    addOption?: (text: string) => Promise<void>;
    close?: () => Promise<void>;
    tieBreak?: (option: string) => void;
    exportAs?: (kind: "png" | "pdf") => void;
    /** The export under way, and the way to stop it. */
    exporting?: "png" | "pdf" | null;
    cancelExport?: () => void;
  };
  error?: string | null;
}

function initials(name: string): string {
  return name.split(/\s+/).filter(Boolean).slice(0, 2).map((w) => [...w][0]!.toUpperCase()).join("") || "?";
}

/** The card itself; also the live preview of the poll composer. */
export function PollView({ poll, interactive, pinned, onPin, busy = false, selection, onSelection, onVote, actions, error }: PollViewProps) {
  const [more, setMore] = useState(false);
  const [confirmClose, setConfirmClose] = useState(false);
  const [newOption, setNewOption] = useState("");
  const [whoVoted, setWhoVoted] = useState(false);
  const firstOption = useRef<HTMLInputElement>(null);
  const top = leaders(poll);
  const voted = poll.mine.length > 0;
  const leaderTexts = poll.options.filter((o) => top.includes(o.id)).map((o) => o.text);
  const emoji = !poll.results_visible ? null : LEADING_EMOJI.exec(leaderTexts[0] ?? "")?.[1] ?? "📊";
  const label = !poll.results_visible ? "A little suspense" : top.length > 1 ? "Joint leaders" : top.length === 1 ? "Leading the way" : "Make the first move";
  const leaderOption = poll.options.find((o) => o.id === top[0]);
  const big = !poll.results_visible ? "Votes stay hidden" : leaderOption ? `${percentOf(leaderOption.votes, poll.total_voters)}%` : "Your say";
  const line = poll.results_visible
    ? leaderTexts.length > 0 ? leaderTexts.join(" · ") : "Be the first to vote"
    : poll.results_visibility === "after_close" ? "Results unlock when voting closes" : "Vote to reveal the results";
  const button = voteButton(poll, selection, busy);
  const voters = poll.options.flatMap((o) => o.voters ?? []).filter((v, i, all) => all.findIndex((x) => x.id === v.id) === i);
  const count = poll.total_voters;

  const toggle = (id: string) => {
    if (!onSelection) return;
    if (!poll.multiple) onSelection([id]);
    else onSelection(selection.includes(id) ? selection.filter((x) => x !== id) : [...selection, id]);
  };

  return (
    <div className="tile poll-card rounded-lg stack gap-2 relative full-width border-box pad-4 ink" role="group" aria-label="Team poll">
      <div className="row between">
        <span className="poll-kicker text-vor text-12 bold">Team poll</span>
        {onPin ? (
          <button type="button" className="poll-pin" aria-label={pinned ? "Unpin poll" : "Pin poll"} onClick={onPin}>
            {pinned ? <PinOff size={16} /> : <Pin size={16} />}
          </button>
        ) : null}
      </div>
      <h3 className="flush text-18 break-anywhere">{poll.question}</h3>
      <p className="flush quiet text-13">{choiceLine(poll, closesText(poll.expires_at, clock().now()))}</p>
      <div className="poll-leader grid rounded-md pad-3">
        <span className="poll-leader-emoji centered" aria-hidden="true">{emoji ?? <Lock size={22} />}</span>
        <span className="text-vor text-12 semibold">{label}</span>
        <span className="poll-leader-value">{big}</span>
        <span className="quiet text-13 break-anywhere">{line}</span>
      </div>
      <fieldset className="fieldset poll-options">
        <legend className="visually-hidden">{poll.question}</legend>
        {poll.options.map((o, i) => {
          const locked = optionLocked(poll, selection, o.id, interactive, busy);
          const percent = percentOf(o.votes, poll.total_voters);
          return (
            <label key={o.id} className={`poll-option grid items-center pointer border-line rounded-md pad-2-3${selection.includes(o.id) ? " picked" : ""}`}>
              <input
                ref={i === 0 ? firstOption : undefined}
                type={poll.multiple ? "checkbox" : "radio"}
                name={`poll-${poll.id}`}
                checked={selection.includes(o.id)}
                disabled={locked}
                onChange={() => toggle(o.id)}
              />
              <span className="break-anywhere">{o.text}{o.id === poll.winner ? " · Winner" : ""}</span>
              {poll.results_visible ? (
                <>
                  <span className="text-13 semibold">{percent}%</span>
                  <span className="poll-bar clip" aria-hidden="true"><span className="block full-height" style={{ width: `${percent}%` }} /></span>
                </>
              ) : null}
            </label>
          );
        })}
      </fieldset>
      {interactive || onVote ? (
        <button
          type="button"
          className="poll-vote disabled-dim font-inherit pointer rounded-pill pad-2-4 semibold"
          disabled={button.disabled && !button.focusesOptions}
          onClick={() => (button.focusesOptions ? firstOption.current?.focus() : onVote?.())}
        >
          {button.label}
        </button>
      ) : null}
      <div className="toolbar gap-3 quiet text-13">
        {poll.results_visible && !poll.anonymous && voters.length > 0 ? (
          <button type="button" className="poll-voters inline-flex unpadded pointer relative" onClick={() => setWhoVoted(!whoVoted)}>
            <span className="visually-hidden">See who voted</span>
            {voters.slice(0, 3).map((v) => <span className="centered rounded-full bg-agent-tint text-agent" key={v.id} aria-hidden>{initials(v.name)}</span>)}
          </button>
        ) : null}
        <span>{count === null ? "Votes are private" : `${count} ${count === 1 ? "person" : "people"} voted`}</span>
        <span className="push-end">{pinned ? "Pinned for everyone" : "Not pinned"}</span>
      </div>
      {whoVoted ? <ul className="poll-who flush text-13">{voters.map((v) => <li key={v.id}>{v.name}</li>)}</ul> : null}
      <p className="flush quiet text-13">
        {voted
          ? poll.anonymous ? "You’re in. Your vote is anonymous." : poll.results_visible ? "You’re in. Your vote is shared with the team." : "You’re in. Your vote is saved."
          : poll.anonymous ? "Your vote stays anonymous." : "Make your voice heard."}
      </p>
      {error ? <p className="field-error" role="alert">{error}</p> : null}
      {actions ? (
        <div className="poll-more absolute">
          <button type="button" aria-label="More poll actions" aria-expanded={more} onClick={() => setMore(!more)}>
            <MoreHorizontal size={16} />
          </button>
          {more ? (
            <div className="popover poll-more-panel stack gap-1 absolute pad-2">
              {!poll.closed && poll.allow_change && voted && actions.withdraw ? (
                <button className="pad-2-3 text-left" type="button" disabled={busy} onClick={actions.withdraw}>Withdraw vote</button>
              ) : null}
              {!poll.closed && poll.allow_add_options && actions.addOption ? (
                <form className="stack gap-1 text-13" onSubmit={(e) => { e.preventDefault(); void actions.addOption!(newOption.trim()).then(() => setNewOption("")); }}>
                  <label>
                    New poll option
                    <input className="font-inherit border-control rounded-sm" value={newOption} placeholder="Another option" maxLength={OPTION_MAX} onChange={(e) => setNewOption(e.target.value)} />
                  </label>
                  <button className="pad-2-3 text-left" type="submit" disabled={busy || newOption.trim() === ""}>Add</button>
                </form>
              ) : null}
              {poll.results_visible && actions.exportAs ? (
                <>
                  <button className="pad-2-3 text-left" type="button" disabled={!!actions.exporting} onClick={() => actions.exportAs!("png")}>
                    {actions.exporting === "png" ? "Exporting…" : "Save PNG"}
                  </button>
                  <button className="pad-2-3 text-left" type="button" disabled={!!actions.exporting} onClick={() => actions.exportAs!("pdf")}>
                    {actions.exporting === "pdf" ? "Exporting…" : "Save PDF"}
                  </button>
                  {actions.exporting ? <button className="pad-2-3 text-left" type="button" onClick={actions.cancelExport}>Cancel export</button> : null}
                </>
              ) : null}
              {poll.can_manage && !poll.closed && actions.close ? (
                confirmClose ? (
                  <div className="poll-confirm" role="alertdialog" aria-label="Close this poll?">
                    <strong>Close this poll?</strong>
                    <p className="text-13">Voting ends and everyone who can read this message can see the results.</p>
                    <button className="pad-2-3 text-left" type="button" onClick={() => setConfirmClose(false)}>Cancel</button>
                    <button className="pad-2-3 text-left" type="button" disabled={busy} onClick={() => void actions.close!().then(() => setConfirmClose(false))}>Close poll</button>
                  </div>
                ) : (
                  <button className="pad-2-3 text-left" type="button" onClick={() => setConfirmClose(true)}>Close poll</button>
                )
              ) : null}
              {poll.closed && !poll.winner && poll.can_manage && top.length > 1 && actions.tieBreak ? (
                <div className="stack">
                  <strong>Resolve the tie</strong>
                  {poll.options.filter((o) => top.includes(o.id)).map((o) => (
                    <button className="pad-2-3 text-left" key={o.id} type="button" disabled={busy} onClick={() => actions.tieBreak!(o.id)}>Choose {o.text}</button>
                  ))}
                </div>
              ) : null}
            </div>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}

export interface PollCardProps {
  message: string;
  interactive: boolean;
  pinned: boolean;
  onPin?: () => void;
}

export function PollCard({ message, interactive, pinned, onPin }: PollCardProps) {
  const me = useSignedInPersonId();
  const key = `${me}:${message}`;
  const current = useRef(key);
  current.current = key;
  const [poll, setPoll] = useState<PollState | null>(null);
  const [failed, setFailed] = useState(false);
  const [selection, setSelection] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [exporting, setExporting] = useState<{ kind: "png" | "pdf"; stop: AbortController } | null>(null);

  // One export at a time; one still running when the card goes is stopped.
  const running = useRef<AbortController | null>(null);
  useEffect(() => () => running.current?.abort(), []);
  const saveAs = async (kind: "png" | "pdf") => {
    if (!poll || running.current) return;
    const stop = new AbortController();
    running.current = stop;
    setExporting({ kind, stop });
    setError(null);
    try {
      await exportPoll(poll, kind, { signal: stop.signal });
    } catch (e) {
      if (!stop.signal.aborted) setError(e instanceof Error ? e.message : "Could not export the poll.");
    } finally {
      running.current = null;
      setExporting(null);
    }
  };

  const load = useCallback(async () => {
    const asked = key;
    try {
      const answer = await pollApi.read(message);
      if (current.current !== asked) return;
      setPoll(answer);
      setSelection(answer.mine);
      setFailed(false);
    } catch {
      if (current.current === asked) setFailed(true);
    }
  }, [key, message]);

  useEffect(() => {
    setPoll(null);
    void load();
  }, [load]);

  useRealtime((frame) => {
    if (frame.type === "connected" || (frame.type === "poll.changed" && frame.message_id === message)) void load();
  });

  useEffect(() => {
    if (!poll) return;
    const wait = expiryReloadIn(poll, clock().now());
    if (wait === null) return;
    const timer = clock().setTimeout(() => void load(), wait);
    return () => clock().clearTimeout(timer);
  }, [poll, load]);

  const act = async (run: () => Promise<unknown>) => {
    if (busy) return;
    const asked = key;
    setBusy(true);
    setError(null);
    try {
      await run();
      if (current.current === asked) await load();
    } catch (e) {
      if (current.current === asked) setError(e instanceof ApiError && e.message ? e.message : SAVE_FAILED);
    } finally {
      setBusy(false);
    }
  };

  if (!poll) {
    return (
      <div className="tile poll-card rounded-lg stack gap-2 relative full-width border-box pad-4 ink loading">
        <span className="poll-kicker text-vor text-12 bold">Poll</span>
        {failed ? <button type="button" onClick={() => void load()}>Retry poll</button> : <p>Loading…</p>}
      </div>
    );
  }
  return (
    <PollView
      poll={poll}
      interactive={interactive}
      pinned={pinned}
      onPin={onPin}
      busy={busy}
      selection={selection}
      onSelection={setSelection}
      onVote={() => void act(() => pollApi.vote(message, selection))}
      error={error}
      actions={{
        withdraw: interactive ? () => void act(() => pollApi.vote(message, [])) : undefined,
        addOption: interactive ? (text) => act(() => pollApi.addOption(message, text)) : undefined,
        close: interactive ? () => act(() => pollApi.close(message)) : undefined,
        tieBreak: interactive ? (option) => void act(() => pollApi.tieBreak(message, option)) : undefined,
        exportAs: (kind) => void saveAs(kind),
        exporting: exporting?.kind ?? null,
        cancelExport: () => exporting?.stop.abort(),
      }}
    />
  );
}
