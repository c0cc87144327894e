import { useEffect, useRef, useState } from "react";
import { feedbackPost, feedbackRequest, recordClientEvent, currentScreen } from "../../app/api/index.js";
import { Button } from "../../app/ui/index.js";
import { errorTextOf } from "./errors.js";

export interface ReviewerBot {
  id: string;
  user_id: string;
  name: string;
  workspace: string;
  provider: string;
  recipient: string;
  run_mode: string;
}

interface Turn {
  role: "person" | "bot";
  kind?: string;
  text: string;
}

interface Review {
  kind: string;
  text: string;
  wording: string | null;
}

export const DRAFT_TIMEOUT = "Drafting timed out. You can still write and send your feedback.";
const TURNS = 6;

/** The bot a panel asks: a newly requested agent's, else the one chosen if still offered, else the requested or only one. */
export function chooseBot(bots: readonly ReviewerBot[], chosen: string | null, requested: string | null): string | null {
  if (requested && bots.some((b) => b.user_id === requested)) return bots.find((b) => b.user_id === requested)!.id;
  if (chosen && bots.some((b) => b.id === chosen)) return chosen;
  return bots.length === 1 ? bots[0]!.id : null;
}

export interface FeedbackDraftingProps {
  uid: string;
  workspace: string;
  spaceId: string | null;
  agentUserId: string | null;
  visible: boolean;
  kind: string;
  description: string;
  screen: string;
  clientVersion: string;
  screenshot: string | null;
  locked: boolean;
  onUse(wording: string): void;
}

export function FeedbackDrafting(p: FeedbackDraftingProps) {
  const [bots, setBots] = useState<ReviewerBot[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [chosen, setChosen] = useState<string | null>(null);
  const [open, setOpen] = useState(p.agentUserId !== null);
  const [share, setShare] = useState(false);
  const [history, setHistory] = useState<Turn[]>([]);
  const [review, setReview] = useState<(Review & { for: string }) | null>(null);
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [serial, setSerial] = useState(0);
  const running = useRef(0);
  const scope = p.spaceId ? "?scope=" + encodeURIComponent(p.spaceId) : "";
  const base = "/projects/" + encodeURIComponent(p.workspace) + "/feedback/reviewers";

  useEffect(() => {
    if (!p.visible) return;
    let live = true;
    setLoadError(null);
    feedbackRequest<{ bots: ReviewerBot[] }>({ uid: p.uid }, base + scope).then(
      (answer) => {
        if (!live) return;
        setBots(answer.bots ?? []);
        setChosen((c) => chooseBot(answer.bots ?? [], c, p.agentUserId));
      },
      (e: unknown) => live && setLoadError(errorTextOf(e)),
    );
    return () => {
      live = false;
    };
  }, [p.visible, p.uid, base, scope, serial, p.agentUserId]);

  // A change of what the bot would see drops the answer on its way.
  useEffect(() => {
    running.current++;
    setBusy(false);
  }, [p.description, p.kind, p.screenshot, chosen, p.visible]);

  if (!loadError && (bots === null || (bots.length === 0 && !p.agentUserId))) return null;
  const bot = bots?.find((b) => b.id === chosen) ?? null;
  const title = bot ? "Draft with " + bot.name + " · " + bot.workspace : "Draft with a company bot";

  const ask = async (action: "draft" | "answer" | "revise") => {
    if (!bot) return;
    const mine = ++running.current;
    setBusy(true);
    setError(null);
    const asked: Turn[] = action === "draft" ? [] : [{ role: "person", text: message.slice(0, 2000) }];
    try {
      const answer = await feedbackPost<{ review: Review }>({ uid: p.uid }, base + "/" + encodeURIComponent(bot.id) + "/review" + scope, {
        provider: bot.provider, recipient: bot.recipient, action, kind: p.kind, description: p.description, screen: p.screen, client_version: p.clientVersion,
        ...(share && p.screenshot ? { screenshot: p.screenshot } : {}),
        ...(action === "draft" ? {} : { message: message.slice(0, 2000) }),
        history: history.map((t) => ({ role: t.role, ...(t.role === "bot" && t.kind ? { kind: t.kind } : {}), text: t.text.slice(0, 2000) })),
      });
      if (mine !== running.current) return;
      setReview({ ...answer.review, for: p.kind + "\u0000" + p.description });
      setHistory((h) => [...h, ...asked, { role: "bot" as const, kind: answer.review.kind, text: answer.review.wording ?? answer.review.text }].slice(-TURNS));
      setMessage("");
    } catch (e) {
      if (mine !== running.current) return;
      const timedOut = (e as { name?: string }).name === "TimeoutError" || /timed out/i.test(String((e as Error).message));
      recordClientEvent(p.uid, currentScreen(), { source: "client", operation: "bot_draft", outcome: "failed", code: timedOut ? "timeout" : "error" });
      setError(timedOut ? DRAFT_TIMEOUT : errorTextOf(e));
    } finally {
      if (mine === running.current) setBusy(false);
    }
  };

  const current = review && review.for === p.kind + "\u0000" + p.description ? review : null;
  return (
    <details className="feedback-drafting stack gap-2 rounded-lg pad-3 border-card" open={open} onToggle={(e) => setOpen((e.target as HTMLDetailsElement).open)}>
      <summary className="pointer">{title}</summary>
      {loadError ? (
        <div className="form-error" role="alert">
          <p>{loadError}</p>
          <Button variant="secondary" size="sm" onClick={() => setSerial((n) => n + 1)}>
            Check again
          </Button>
        </div>
      ) : null}
      {bots && bots.length > 1 ? (
        <label className="field">
          <span className="field-label">Company bot</span>
          <select className="control" value={chosen ?? ""} onChange={(e) => setChosen(e.target.value || null)}>
            <option value="">Choose a bot</option>
            {bots.map((b) => (
              <option key={b.id} value={b.id}>
                {b.name}
              </option>
            ))}
          </select>
        </label>
      ) : null}
      {bot ? (
        <>
          <p className="quiet-note">
            {bot.provider + " receives your description, recent drafting messages, screen name and app version. " +
              (bot.run_mode === "byok" ? "Uses " + bot.name + "’s connected key." : "Uses AI credits from " + bot.workspace + ".")}
          </p>
          <label className="flex items-start gap-2 text-14">
            <input type="checkbox" checked={share} onChange={(e) => setShare(e.target.checked)} />
            {"Also share the Vorpin screenshot with " + bot.name}
          </label>
          {current ? (
            <div className="feedback-review">
              <p>{current.text}</p>
              {current.wording ? <blockquote className="pad-2-3 pre-wrap bg-agent-tint">{current.wording}</blockquote> : null}
              {current.wording ? (
                <Button size="sm" variant="secondary" disabled={p.locked} onClick={() => p.onUse(current.wording!)}>
                  Use this draft
                </Button>
              ) : null}
              <label className="field">
                <span className="field-label">{current.kind === "question" ? "Your answer" : "What would you like to change?"}</span>
                <textarea className="control" rows={2} maxLength={2000} value={message} onChange={(e) => setMessage(e.target.value)} />
              </label>
              <div className="form-actions is-start">
                <Button size="sm" disabled={!message.trim() || busy} loading={busy} onClick={() => void ask(current.kind === "question" ? "answer" : "revise")}>
                  {current.kind === "question" ? "Answer " + bot.name : "Ask " + bot.name + " to revise"}
                </Button>
                <Button size="sm" variant="ghost" disabled={busy} onClick={() => void ask("draft")}>
                  Draft again
                </Button>
              </div>
            </div>
          ) : (
            <Button size="sm" variant="secondary" disabled={!p.description.trim() || busy || p.locked} loading={busy} onClick={() => void ask("draft")}>
              {"Ask " + bot.name + " to draft"}
            </Button>
          )}
          {error ? (
            <div className="form-error" role="alert">
              <p>{error}</p>
              {error !== DRAFT_TIMEOUT ? (
                <Button variant="ghost" size="sm" onClick={() => setSerial((n) => n + 1)}>
                  Refresh bots
                </Button>
              ) : null}
            </div>
          ) : null}
        </>
      ) : null}
    </details>
  );
}
