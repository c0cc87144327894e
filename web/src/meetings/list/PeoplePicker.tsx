// Choosing who is asked: people of the workspace (searched, selected one by one
// or all shown at once) and guests outside Vorpin by e-mail address.
import { useVirtualizer } from "@tanstack/react-virtual";
import { X } from "lucide-react";
import { useId, useMemo, useRef, useState } from "react";
import { Avatar, Button } from "../../app/ui/index.js";
import type { TeamPerson } from "../types.js";
import { matches, MAX_ASKED, readEmails, selectShown, TOO_MANY } from "./picking.js";
import "./meetings.css";

export interface PeoplePickerProps {
  /** Everyone who could be picked; me and the excluded are left out. */
  team: readonly TeamPerson[];
  picked: readonly string[];
  onPicked(ids: string[]): void;
  emails: readonly string[];
  onEmails(emails: string[]): void;
  meId?: string | null;
  exclude?: readonly string[];
}

const ROW = 40;

export function PeoplePicker({ team, picked, onPicked, emails, onEmails, meId, exclude = [] }: PeoplePickerProps) {
  const [search, setSearch] = useState("");
  const [problem, setProblem] = useState<string | null>(null);
  const [typed, setTyped] = useState("");
  const [emailProblem, setEmailProblem] = useState<string | null>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const ids = useId();
  const candidates = useMemo(() => {
    const out = new Set(exclude);
    return team.filter((p) => p.user_id !== meId && !out.has(p.user_id) && (p.kind ?? "person") === "person");
  }, [team, meId, exclude]);
  const shown = useMemo(() => candidates.filter((p) => matches(p.name, search)), [candidates, search]);
  const chosen = new Set(picked);
  const rows = useVirtualizer({ count: shown.length, getScrollElement: () => scroller.current, estimateSize: () => ROW, overscan: 8 });

  const selectAll = () => {
    const next = selectShown(picked, shown.map((p) => p.user_id), emails.length);
    if (next === null) setProblem(TOO_MANY);
    else {
      setProblem(null);
      onPicked(next);
    }
  };
  const toggle = (id: string, on: boolean) => {
    setProblem(null);
    if (!on) onPicked(picked.filter((p) => p !== id));
    else if (picked.length + emails.length >= MAX_ASKED) setProblem(TOO_MANY);
    else onPicked([...picked, id]);
  };
  const addEmails = () => {
    const { emails: found, bad } = readEmails(typed);
    if (bad.length > 0) {
      setEmailProblem(`${bad[0]} doesn't look like an email address.`);
      return;
    }
    const next = [...new Set([...emails, ...found])];
    if (next.length > MAX_ASKED || next.length + picked.length > MAX_ASKED) {
      setEmailProblem("Choose up to 30 people and guests.");
      return;
    }
    setEmailProblem(null);
    setTyped("");
    onEmails(next);
  };

  return (
    <div className="stack gap-2 border-line rounded-lg pad-3">
      <div className="toolbar people-picker-tools">
        <input
          type="search"
          className="field-input"
          aria-label="Find a person"
          placeholder="Find a person"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        <Button variant="secondary" size="sm" onClick={selectAll} disabled={shown.length === 0}>
          {search.trim() ? "Select results" : "Select all"}
        </Button>
        <Button variant="ghost" size="sm" onClick={() => { setProblem(null); onPicked([]); }} disabled={picked.length === 0}>
          Clear selection
        </Button>
        <span className="quiet-note" aria-live="polite">{picked.length + " selected"}</span>
      </div>
      {problem ? <p className="meetings-problem" role="alert">{problem}</p> : null}
      <div className="people-picker-list border-line rounded-md scroll" ref={scroller} role="group" aria-label="People">
        <div style={{ height: rows.getTotalSize(), position: "relative" }}>
          {rows.getVirtualItems().map((row) => {
            const p = shown[row.index]!;
            return (
              <label key={p.user_id} className="row gap-2 pointer absolute pad-x-3 top-0 left-0 right-0" style={{ transform: `translateY(${row.start}px)`, height: ROW }}>
                <input type="checkbox" checked={chosen.has(p.user_id)} onChange={(e) => toggle(p.user_id, e.target.checked)} />
                <Avatar name={p.name} src={p.avatar_url ?? null} userId={p.user_id} size={24} />
                <span className="truncate people-picker-name">{p.name}</span>
              </label>
            );
          })}
        </div>
        {shown.length === 0 ? <p className="quiet-note pad-3">{search.trim() ? "Nobody of that name." : "Nobody else is on this workspace yet."}</p> : null}
      </div>
      <div className="stack gap-2">
        <label className="field-label" htmlFor={ids + "-guests"}>Guests outside Vorpin, by email</label>
        <div className="people-picker-add flex gap-2">
          <input
            id={ids + "-guests"}
            className="field-input"
            type="text"
            inputMode="email"
            placeholder="name@example.com"
            value={typed}
            onChange={(e) => setTyped(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                addEmails();
              }
            }}
          />
          <Button variant="secondary" size="sm" onClick={addEmails} disabled={typed.trim() === ""}>Add</Button>
        </div>
        {emailProblem ? <p className="meetings-problem" role="alert">{emailProblem}</p> : null}
        {emails.length > 0 ? (
          <ul className="bare-list people-picker-emails flex wrap gap-1" aria-label="Guests">
            {emails.map((e) => (
              <li className="inline-row gap-1 bg-subtle rounded-pill text-13" key={e}>
                <span>{e}</span>
                <button className="inline-flex pointer color-inherit" type="button" aria-label={"Remove " + e} onClick={() => onEmails(emails.filter((x) => x !== e))}>
                  <X size={14} aria-hidden="true" />
                </button>
              </li>
            ))}
          </ul>
        ) : null}
        <p className="quiet-note">Each guest gets an email with a link of their own. They need no account.</p>
      </div>
    </div>
  );
}
