// "Create a poll": the question, its options and rules, with a live preview.
import { Minus, Plus } from "lucide-react";
import { useMemo, useRef, useState } from "react";
import { ApiError } from "../../app/api/index.js";
import { Button } from "../../app/ui/Button.js";
import { Dialog } from "../../app/ui/Dialog.js";
import { pollApi } from "./api.js";
import { PollView } from "./PollCard.js";
import { CHOICES_MAX, createBody, OPTION_MAX, OPTIONS_MAX, OPTIONS_MIN, PollIdentity, QUESTION_MAX } from "./rules.js";
import type { PollDraft, PollState, ResultsVisibility } from "./types.js";
import "./polls.css";

const VISIBILITY: [ResultsVisibility, string][] = [["always", "Always"], ["after_vote", "After voting"], ["after_close", "When the poll closes"]];

const emptyDraft: PollDraft = {
  question: "", options: ["", ""], multiple: false, anonymous: false, allowChange: true, allowAddOptions: false,
  visibility: "always", maxChoices: "", expiry: "",
};

function previewOf(draft: PollDraft): PollState {
  const body = createBody(draft);
  return {
    id: "preview", question: draft.question.trim() || "What would you like to ask?", multiple: draft.multiple,
    max_choices: "error" in body ? null : body.max_choices, anonymous: draft.anonymous, results_visibility: draft.visibility,
    show_results_before_vote: draft.visibility === "always", allow_change: draft.allowChange, allow_add_options: draft.allowAddOptions,
    expires_at: "error" in body ? null : body.expires_at, closed: false, can_manage: false, winner: null,
    results_visible: draft.visibility === "always", total_voters: draft.visibility === "always" ? 0 : null, mine: [],
    options: draft.options.map((text, i) => ({ id: `o${i}`, text: text.trim() || `Option ${i + 1}`, votes: draft.visibility === "always" ? 0 : null, voters: null })),
  };
}

function Switch({ label, checked, onChange }: { label: string; checked: boolean; onChange(next: boolean): void }) {
  return (
    <label className="row gap-2 pointer text-14">
      <input type="checkbox" role="switch" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span>{label}</span>
    </label>
  );
}

export function PollComposer({ conversation, onClose }: { conversation: string; onClose(): void }) {
  const [draft, setDraft] = useState<PollDraft>(emptyDraft);
  const [posting, setPosting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const identity = useRef(new PollIdentity());
  const set = (change: Partial<PollDraft>) => setDraft((d) => ({ ...d, ...change }));
  const preview = useMemo(() => previewOf(draft), [draft]);
  const ready = draft.question.trim() !== "" && draft.options.filter((o) => o.trim() !== "").length >= OPTIONS_MIN;

  const create = async () => {
    const body = createBody(draft);
    if ("error" in body) {
      setError(body.error);
      return;
    }
    setPosting(true);
    setError(null);
    try {
      await pollApi.create(conversation, { id: identity.current.for(body), ...body });
      onClose();
    } catch (e) {
      setError(e instanceof ApiError && e.message ? e.message : "Could not save this poll. Try again.");
    } finally {
      setPosting(false);
    }
  };

  return (
    <Dialog
      title="Create a poll"
      onClose={() => !posting && onClose()}
      actions={
        <>
          <Button variant="secondary" onClick={onClose} disabled={posting}>Cancel</Button>
          <Button onClick={() => void create()} disabled={!ready || posting}>{posting ? "Creating…" : "Create poll"}</Button>
        </>
      }
    >
      <div className="poll-composer stack gap-3">
        <label className="field poll-field text-14 medium">
          <span>Question</span>
          <textarea className="full-width border-box border-control rounded-sm pad-2" value={draft.question} maxLength={QUESTION_MAX} onChange={(e) => set({ question: e.target.value })} rows={2} />
        </label>
        <div className="field poll-field text-14 medium">
          <span>Options</span>
          {draft.options.map((option, i) => (
            <div key={i} className="poll-option-field flex gap-2">
              <input className="full-width border-box border-control rounded-sm pad-2"
                aria-label={`Option ${i + 1}`}
                placeholder={`Option ${i + 1}`}
                value={option}
                maxLength={OPTION_MAX}
                onChange={(e) => set({ options: draft.options.map((o, j) => (j === i ? e.target.value : o)) })}
              />
              <button
                type="button"
                aria-label={`Remove option ${i + 1}`}
                disabled={draft.options.length <= OPTIONS_MIN}
                onClick={() => set({ options: draft.options.filter((_, j) => j !== i) })}
              >
                <Minus size={16} />
              </button>
            </div>
          ))}
          <button type="button" className="poll-add-option self-start" disabled={draft.options.length >= OPTIONS_MAX} onClick={() => set({ options: [...draft.options, ""] })}>
            <Plus size={16} aria-hidden="true" /> Add option
          </button>
        </div>
        <Switch label="Allow multiple choices" checked={draft.multiple} onChange={(multiple) => set({ multiple })} />
        <Switch label="Anonymous votes" checked={draft.anonymous} onChange={(anonymous) => set({ anonymous })} />
        <Switch label="Allow vote changes" checked={draft.allowChange} onChange={(allowChange) => set({ allowChange })} />
        <Switch label="Let people add options" checked={draft.allowAddOptions} onChange={(allowAddOptions) => set({ allowAddOptions })} />
        <label className="field poll-field text-14 medium">
          <span>Show results</span>
          <select className="full-width border-box border-control rounded-sm pad-2" value={draft.visibility} onChange={(e) => set({ visibility: e.target.value as ResultsVisibility })}>
            {VISIBILITY.map(([value, label]) => <option key={value} value={value}>{label}</option>)}
          </select>
        </label>
        {draft.multiple ? (
          <label className="field poll-field text-14 medium">
            <span>Maximum selections (optional)</span>
            <input className="full-width border-box border-control rounded-sm pad-2" type="number" min={1} max={CHOICES_MAX} value={draft.maxChoices} onChange={(e) => set({ maxChoices: e.target.value })} />
          </label>
        ) : null}
        <label className="field poll-field text-14 medium">
          <span>Expiry (optional)</span>
          <input className="full-width border-box border-control rounded-sm pad-2" type="datetime-local" value={draft.expiry} onChange={(e) => set({ expiry: e.target.value })} />
        </label>
        <p className="flush quiet text-13">
          {draft.anonymous ? "Participant names are hidden from everyone in the conversation." : "Participants can see who voted when results are visible."}
        </p>
        <p className="flush quiet text-13">After closing, the creator or workspace manager can resolve tied leading options.</p>
        {error ? <p role="alert" className="field-error">{error}</p> : null}
        <div className="bg-subtle rounded-md pad-3" role="group" aria-label="Preview">
          <PollView poll={preview} interactive={false} pinned={false} selection={[]} />
        </div>
      </div>
    </Dialog>
  );
}
