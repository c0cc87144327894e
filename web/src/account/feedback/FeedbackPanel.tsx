import { useEffect, useId, useRef, useState } from "react";
import { Link, useNavigate } from "react-router";
import { ApiError, clientEvents, feedbackPost } from "../../app/api/index.js";
import { useAuth } from "../../app/accounts/index.js";
import { Button } from "../../app/ui/index.js";
import { cycleFocus, DIALOG_FOCUSABLE, focusableIn } from "../../app/ui/index.js";
import { type FeedbackDiagnosticsRecord, failedRequestId, feedbackEventText, isFailure, surfaceLabel } from "./diagnostics.js";
import type { Draft } from "./drafts.js";
import { FeedbackDiagnosticsView } from "./FeedbackDiagnosticsView.js";
import { errorTextOf } from "./errors.js";
import { FeedbackDrafting } from "./FeedbackDrafting.js";
import { chooseImages, MAX_IMAGES, NOT_OPENED, readDataUrl } from "./images.js";

export const KINDS = [
  { key: "problem", label: "Something isn't working" },
  { key: "idea", label: "I have an idea" },
  { key: "help", label: "I need help" },
] as const;
export type FeedbackKind = (typeof KINDS)[number]["key"];

export const UNCONFIRMED = "Delivery could not be confirmed. Retry the same submission when Vorpin is reachable.";
const MAX_DESCRIPTION = 10_000;

/** Not an answer of the service, no answer at all, or the service's own failure: the report may have arrived. */
export function deliveryUnconfirmed(error: unknown): boolean {
  return !(error instanceof ApiError) || error.status === 0 || error.status >= 500;
}

export { errorTextOf };

const WISH = /\b(it would be nice if|it['’]d be nice if|i wish)\b/i;
export const offersIdea = (text: string, kind: string, workspace: string | null) => kind !== "idea" && workspace !== null && WISH.test(text);
export const onlyError = (text: string) => /^\s*error[.!\s]*$/i.test(text);

function initialDescription(d: Draft): string {
  const incident = d.origin.request.syncIncident;
  if (incident) {
    const names = incident.domains.map((x) => (x === "messages" ? "Chats" : "Tasks")).join(" and ");
    return "Desktop sync reported a problem with " + names.toLowerCase() + ".";
  }
  return d.origin.request.chatDraft?.description ?? "";
}

export interface FeedbackPanelProps {
  draft: Draft;
  visible: boolean;
  build: string;
  clientVersion: string;
  /** Drafts of the same scope, for the chooser. */
  siblings: Draft[];
  onChoose(key: string): void;
  onHide(): void;
  onDiscard(): void;
  onRetryScreenshot(): void;
}

interface Image {
  url: string;
}

export function FeedbackPanel(props: FeedbackPanelProps) {
  const { draft, visible } = props;
  const { state } = useAuth();
  const navigate = useNavigate();
  const account = state.status === "signedIn" ? { uid: state.uid } : null;
  const name = state.status === "signedIn" ? state.me.name : "";
  const [kind, setKind] = useState<string>(draft.origin.request.chatDraft?.kind ?? "problem");
  const [description, setDescription] = useState(() => initialDescription(draft));
  const [images, setImages] = useState<Image[]>([]);
  const [opening, setOpening] = useState(false);
  const [imageMessage, setImageMessage] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [pending, setPending] = useState<Record<string, unknown> | null>(null);
  const [sent, setSent] = useState<{ id: string; reference: string } | null>(null);
  const [original, setOriginal] = useState<string | null>(null);
  const heading = useRef<HTMLHeadingElement>(null);
  const panel = useRef<HTMLElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const returnFocus = useRef<Element | null>(null);
  const titleId = useId();

  useEffect(() => {
    if (!visible) return;
    returnFocus.current = document.activeElement;
    heading.current?.focus();
    return () => {
      const back = returnFocus.current as HTMLElement | null;
      if (back && back.isConnected && typeof back.focus === "function") back.focus();
    };
  }, [visible]);

  // Escape hides the panel; on narrow screens the panel is modal and Tab stays inside.
  useEffect(() => {
    if (!visible) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !document.querySelector("[data-vorpin-dialog]")) {
        event.preventDefault();
        props.onHide();
      } else if (event.key === "Tab" && window.innerWidth <= 580 && panel.current) {
        event.preventDefault();
        cycleFocus(focusableIn(panel.current, DIALOG_FOCUSABLE), document.activeElement, event.shiftKey ? -1 : 1);
      }
    };
    document.addEventListener("keydown", onKey, true);
    return () => document.removeEventListener("keydown", onKey, true);
  }, [visible, props.onHide]);

  const record: FeedbackDiagnosticsRecord = (() => {
    if (pending) return pending.diagnostics as FeedbackDiagnosticsRecord;
    const base = { ...draft.context, build: props.build };
    if (draft.origin.request.syncIncident || !account) return base;
    const since = Date.parse(draft.context.captured_at);
    const newer = clientEvents()
      .filter((e) => e.uid === account.uid && e.added >= since && e.screen.surface === draft.context.surface && e.screen.workspace_ref === draft.context.workspace_ref)
      .map((e) => e.event);
    const seen = new Set<string>();
    const events = [...draft.context.events, ...newer].filter((e) => {
      const k = JSON.stringify(e);
      if (seen.has(k)) return false;
      seen.add(k);
      return true;
    });
    return { ...base, events: events.slice(-10) };
  })();

  const addImages = async (files: File[]) => {
    if (files.length === 0) return;
    const choice = chooseImages(files, images.length);
    setImageMessage(choice.message);
    if (choice.accepted.length === 0) return;
    setOpening(true);
    try {
      const read = await Promise.all(choice.accepted.map(readDataUrl));
      setImages((list) => [...list, ...read.map((url) => ({ url }))].slice(0, MAX_IMAGES));
    } catch {
      setImageMessage(NOT_OPENED);
    } finally {
      setOpening(false);
    }
  };

  const locked = pending !== null;
  const ready = draft.capture.status === "ready" && !!draft.capture.image;
  const canSend = !!description.trim() && ready && !opening && !sending && account !== null;

  const send = async () => {
    if (!account) return;
    const body =
      pending ??
      ({
        id: draft.reportId,
        kind,
        description: description.trim().slice(0, MAX_DESCRIPTION),
        screenshot: draft.capture.image,
        evidence_version: 2,
        screen_capture: { status: "captured", ...(draft.capture.omitted ? { omitted_resources: draft.capture.omitted } : {}) },
        attachments: images.map((i) => i.url),
        screen: surfaceLabel(record.surface),
        client_version: props.clientVersion,
        ...(failedRequestId(record.events) ? { request_id: failedRequestId(record.events) } : {}),
        diagnostics: record,
      } satisfies Record<string, unknown>);
    setSending(true);
    setError(null);
    try {
      const answer = await feedbackPost<{ item: { id: string; reference: string } }>(account, "/feedback", body);
      setPending(null);
      setSent({ id: answer.item.id, reference: answer.item.reference });
    } catch (failure) {
      if (deliveryUnconfirmed(failure)) setPending(body);
      else setError(errorTextOf(failure));
    } finally {
      setSending(false);
    }
  };

  const failure = record.events.filter(isFailure).at(-1);
  const scopeDrafts = props.siblings;
  return (
    <aside
      ref={panel}
      className="feedback-panel stack gap-3 fixed scroll-y bg-surface rounded-xl border-card ink"
      data-feedback-panel=""
      hidden={!visible}
      aria-labelledby={titleId}
      {...(visible && window.innerWidth <= 580 ? { role: "dialog", "aria-modal": true } : {})}
    >
      <header className="feedback-head row between">
        <h2 className="flush text-18" id={titleId} ref={heading} tabIndex={-1}>
          Feedback
        </h2>
        <button type="button" className="icon-button" aria-label="Close feedback" onClick={props.onHide}>
          ×
        </button>
      </header>
      {sent ? (
        <div className="feedback-sent stack gap-3" role="status">
          <h3>Received by Vorpin</h3>
          <p>{"Your reference is " + sent.reference + "."}</p>
          <div className="form-actions is-start">
            <Link to={"/feedback/" + sent.id} className="button button-secondary button-md" onClick={props.onDiscard}>
              View in My feedback
            </Link>
            <Button onClick={props.onDiscard}>Done</Button>
          </div>
        </div>
      ) : (
        <form
          className="feedback-form stack gap-3"
          onSubmit={(e) => {
            e.preventDefault();
            if (canSend || (locked && !sending)) void send();
          }}
          onPaste={(e) => {
            if (locked) return;
            const files = [...e.clipboardData.files].filter((f) => f.type.startsWith("image/"));
            if (files.length > 0) {
              e.preventDefault();
              void addImages(files);
            }
          }}
        >
          <p className="quiet-note">
            {"From " + name + " to Vorpin support. "}
            <Link to="/feedback">My feedback</Link>
          </p>
          {scopeDrafts.length > 1 ? (
            <label className="field">
              <span className="field-label">Draft in this Space</span>
              <select className="control" value={draft.key} onChange={(e) => props.onChoose(e.target.value)}>
                {scopeDrafts.map((d) => (
                  <option key={d.key} value={d.key}>
                    {(d.origin.request.syncIncident
                      ? "Sync warning · " + d.origin.request.syncIncident.domains.join(", ")
                      : (d.origin.request.chatDraft ? "From " : "") + surfaceLabel(d.context.surface)) +
                      " · " + new Date(d.context.captured_at).toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" })}
                  </option>
                ))}
              </select>
            </label>
          ) : null}
          <fieldset className="fieldset plain-fieldset" disabled={locked}>
            <legend>What would you like to share?</legend>
            {KINDS.map((k) => (
              <label key={k.key} className="flex items-start gap-2 text-14">
                <input type="radio" name={"feedback-kind-" + draft.key} checked={kind === k.key} onChange={() => setKind(k.key)} />
                {k.label}
              </label>
            ))}
          </fieldset>
          <label className="field">
            <span className="field-label">Description</span>
            <textarea className="control" value={description} maxLength={MAX_DESCRIPTION} rows={5} disabled={locked} onChange={(e) => setDescription(e.target.value)} />
          </label>
          {onlyError(description) && failure ? (
            <Button
              variant="ghost"
              size="sm"
              onClick={() => {
                setKind("problem");
                setDescription(feedbackEventText(failure));
              }}
            >
              Use the recorded error
            </Button>
          ) : null}
          {offersIdea(description, kind, draft.origin.workspace) ? (
            <div className="form-actions is-start">
              <Button variant="secondary" size="sm" onClick={() => setKind("idea")}>
                Suggest this to Vorpin
              </Button>
              <Button
                variant="ghost"
                size="sm"
                onClick={() => {
                  props.onHide();
                  navigate("/p/" + draft.origin.workspace + "/chat" + (draft.origin.spaceId ? "?scope=" + encodeURIComponent(draft.origin.spaceId) : ""));
                }}
              >
                Keep this in my workspace
              </Button>
            </div>
          ) : null}
          <div className="feedback-images stack items-start gap-2">
            <span className="field-label">Images sent to Vorpin support</span>
            {draft.capture.status === "ready" && draft.capture.image ? (
              <figure>
                <img src={draft.capture.image} alt="Automatic screenshot of Vorpin at the start of this report" />
                <figcaption className="quiet-note">Vorpin screenshot included automatically</figcaption>
                {draft.capture.omitted ? (
                  <p className="quiet-note">Pictures or fonts from outside Vorpin were left out of the screenshot. The report says so.</p>
                ) : null}
              </figure>
            ) : draft.capture.status === "failed" ? (
              <div className="form-error" role="alert">
                <p>{draft.capture.message}</p>
                <Button variant="secondary" size="sm" onClick={props.onRetryScreenshot} disabled={locked}>
                  Retry screenshot
                </Button>
              </div>
            ) : (
              <p className="quiet-note">Taking the screenshot…</p>
            )}
            <ul className="bare-list feedback-extra-images flex wrap gap-2">
              {images.map((image, i) => (
                <li className="relative" key={image.url.slice(-32) + i}>
                  <img className="rounded-md" src={image.url} alt={"Additional image " + (i + 1)} />
                  <button
                    type="button"
                    className="icon-button"
                    aria-label={"Remove additional image " + (i + 1)}
                    disabled={locked}
                    onClick={() => setImages((list) => list.filter((_, n) => n !== i))}
                  >
                    ×
                  </button>
                </li>
              ))}
            </ul>
            <input
              ref={fileInput}
              type="file"
              accept="image/png,image/jpeg"
              multiple
              hidden
              aria-label="Additional images"
              onChange={(e) => {
                void addImages([...(e.target.files ?? [])]);
                e.target.value = "";
              }}
            />
            <Button variant="secondary" size="sm" onClick={() => fileInput.current?.click()} disabled={images.length >= MAX_IMAGES || locked}>
              Add images
            </Button>
            {opening ? <p className="quiet-note">Opening images…</p> : null}
            {imageMessage ? (
              <p className="form-error" role="alert">
                {imageMessage}
              </p>
            ) : null}
          </div>
          {account && draft.origin.workspace ? (
            <FeedbackDrafting
              uid={account.uid}
              workspace={draft.origin.workspace}
              spaceId={draft.origin.spaceId}
              agentUserId={draft.origin.request.agentUserId ?? null}
              visible={visible}
              kind={kind}
              description={description}
              screen={surfaceLabel(record.surface)}
              clientVersion={props.clientVersion}
              screenshot={draft.capture.image ?? null}
              locked={locked}
              onUse={(wording) => {
                setOriginal((o) => o ?? description);
                setDescription(wording);
              }}
            />
          ) : null}
          {original !== null && original !== description ? (
            <div className="stack items-start gap-1">
              <span className="field-label">Original wording</span>
              <p className="quiet-note">{original}</p>
              <Button
                variant="ghost"
                size="sm"
                disabled={locked}
                onClick={() => {
                  setDescription(original);
                  setOriginal(null);
                }}
              >
                Restore original
              </Button>
            </div>
          ) : null}
          <FeedbackDiagnosticsView record={record} composing />
          {pending ? (
            <p className="form-error" role="alert">
              {UNCONFIRMED}
            </p>
          ) : null}
          {error ? (
            <p className="form-error" role="alert">
              {error}
            </p>
          ) : null}
          <div className="form-actions is-start">
            <Button type="submit" disabled={locked ? sending : !canSend} loading={sending}>
              {locked ? "Retry submission" : "Send to Vorpin"}
            </Button>
            {locked ? (
              <Button variant="secondary" onClick={props.onHide}>
                Close
              </Button>
            ) : (
              <Button variant="ghost" onClick={props.onDiscard}>
                Discard draft
              </Button>
            )}
          </div>
        </form>
      )}
    </aside>
  );
}
