import { useState } from "react";
import { apiPost } from "../../app/api/index.js";
import { RichText } from "../../app/markdown/index.js";
import { Button } from "../../app/ui/index.js";
import { errorText } from "../errorText.js";
import "./setup.css";

export const DESCRIPTION_LIMIT = 20_000;
const PROMPT_LIMIT = 500;

export interface DescriptionWriterProps {
  value: string;
  onChange(value: string): void;
  /** The workspace's short id once it exists. */
  project?: string;
  /** The workspace's name, for drafting. */
  name: string;
  id: string;
}

/** Writes a workspace description in Markdown or HTML, previews it safely, and can have it drafted. */
export function DescriptionWriter({ value, onChange, project, name, id }: DescriptionWriterProps) {
  const [tab, setTab] = useState<"write" | "preview">("write");
  const [asking, setAsking] = useState(false);
  const [prompt, setPrompt] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const hasText = value.trim() !== "";

  const draft = async () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      const path = project ? `/projects/${encodeURIComponent(project)}/description/draft` : "/description/draft";
      const answer = await apiPost<{ description: string }>(path, { name, prompt: prompt.trim(), current: value });
      onChange(answer.description.slice(0, DESCRIPTION_LIMIT));
      setTab("preview");
      setPrompt("");
      setAsking(false);
    } catch (failure) {
      setError(errorText(failure, "That did not work. Try again."));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="stack gap-2">
      <div className="toolbar description-head">
        <label className="field-label" htmlFor={id}>
          What is it about?
        </label>
        <Button variant="ghost" size="sm" onClick={() => setAsking(true)} aria-expanded={asking}>
          Write with AI
        </Button>
        <div className="flex gap-1" role="group" aria-label="Write or preview">
          <button type="button" className="choice-button" aria-pressed={tab === "write"} onClick={() => setTab("write")}>
            Write
          </button>
          <button type="button" className="choice-button" aria-pressed={tab === "preview"} onClick={() => setTab("preview")}>
            Preview
          </button>
        </div>
      </div>
      {asking ? (
        <div className="stack gap-2 rounded-lg pad-3-4 bg-agent-tint">
          <p className="quiet-note">Tell Vorpin what to write, or leave this empty and it will work from what it can see.</p>
          <input
            className="field-input"
            aria-label="What to write"
            value={prompt}
            maxLength={PROMPT_LIMIT}
            placeholder="A friendly intro for new teammates, with how we work"
            onChange={(e) => setPrompt(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                void draft();
              }
            }}
          />
          <div className="form-actions">
            <Button variant="secondary" size="sm" onClick={() => setAsking(false)} disabled={busy}>
              Cancel
            </Button>
            <Button size="sm" onClick={() => void draft()} loading={busy}>
              {hasText ? "Rewrite it" : "Write it"}
            </Button>
          </div>
          <p className="quiet-note">{(hasText ? "It starts from what is in the box, so you can ask for changes. " : "") + "You can edit anything it writes before you save."}</p>
          {error ? (
            <p className="form-error" role="alert">
              {error}
            </p>
          ) : null}
        </div>
      ) : null}
      {tab === "write" ? (
        <textarea
          id={id}
          className="field-input description-text resize-y"
          value={value}
          maxLength={DESCRIPTION_LIMIT}
          rows={7}
          placeholder={"What the workspace is, who it is for, and how you work.\nMarkdown and HTML both work: **bold**, lists, links, headings."}
          onChange={(e) => onChange(e.target.value)}
        />
      ) : hasText ? (
        <RichText text={value} className="description-preview bg-surface rounded-md pad-3" />
      ) : (
        <p className="description-preview bg-surface rounded-md pad-3 quiet-note">Nothing to show yet.</p>
      )}
    </div>
  );
}
