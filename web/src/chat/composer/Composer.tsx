// The writing area under a conversation: the text box with completion, files,
// emoji and stickers, dictation and voice notes, the reply quote and the rules
// for pasting and sending.
import { AtSign, AudioLines, Mic, MicOff, Paperclip, SendHorizontal, Smile, Trash2, X } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ClipboardEvent, type KeyboardEvent } from "react";
import { useSearchParams } from "react-router";
import { clock } from "../../app/api/clock.js";
import { ApiError } from "../../app/api/errors.js";
import { call } from "../../app/bridge/commands.js";
import { isShell } from "../../app/bridge/ipc.js";
import { DRAFT_KEPT } from "../outbox/index.js";
import type { Attachment, Message } from "../types.js";
import { UploadTiles } from "../uploads/UploadTiles.js";
import type { UploadQueueValue } from "../uploads/useUploadQueue.js";
import { dictatedText, elapsedText } from "../voice/peaks.js";
import { useDictation } from "../voice/useDictation.js";
import { useVoiceNoteRecorder } from "../voice/useVoiceNoteRecorder.js";
import {
  applyCompletion, completionAt, mentionCandidates, mentionText, NO_SKILLS, skillCandidates, skillText, taskCandidates, taskText,
  type CompletionQuery,
} from "./completion.js";
import { AgentModelPicker } from "./AgentModelPicker.js";
import { useChatDraft } from "./drafts.js";
import { EmojiPicker } from "./EmojiPicker.js";
import { FeedbackQuestion } from "./FeedbackQuestion.js";
import { feedbackRequestOf, type ChatAgent, type FeedbackKind, type FeedbackRequest } from "./feedbackRequest.js";
import { hasTable, htmlToMarkdown } from "./htmlToMarkdown.js";
import { useCompletionSources } from "./sources.js";
import "./composer.css";

export const ASK_LIMIT = 500;
export const DUPLICATE_WINDOW_MS = 2_500;
export const BOX_MAX_PX = 160;
export const CLIPBOARD_DELAY_MS = 150;
export const UPLOADING = "Uploading. You can send once it finishes.";
export const UPLOAD_FAILED_LINE = "A file didn't upload. Try it again or remove it.";
export const LISTENING = "Listening. Speak and it is typed here. Press the button again to stop. Your browser turns speech into text and may send the audio to its provider.";

export interface ComposerProps {
  conversationId: string;
  /** The signed-in person. */
  meId: string;
  /** The workspace's id or short id, for completion; null outside one. */
  project: string | null;
  placeholder: string;
  replyTo: Message | null;
  uploads: UploadQueueValue;
  onCancelReply(): void;
  onOpenFeedback?: (text: string, kind: FeedbackKind, agentUserId?: string) => void;
  /** "show support" in a direct chat with an agent. */
  onShowSupport?: () => void;
  inBotDm: boolean;
  /** The title of the chat (a direct chat with an agent: the agent's name). */
  title?: string;
  onSend(text: string, attachments: Attachment[]): Promise<void>;
  onTyping(): void;
  onProblem(text: string): void;
  suggestion: string | null;
  onUseSuggestion(): void;
  /** The chat's members; absent for workspace and Space chats, null while loading. */
  members?: ReadonlySet<string> | null;
  /** The workspace's agents; those in the chat are offered first. */
  agents?: readonly ChatAgent[];
  /** Opens the poll dialog; the composer stays closed for sending meanwhile. */
  onCreatePoll?: () => void;
  pollOpen?: boolean;
  /** The image editor for a queued photo. */
  onEditImage?: (key: string) => void;
  editorOpen?: boolean;
}

const coarse = () => typeof matchMedia === "function" && matchMedia("(pointer: coarse)").matches;
const fine = () => typeof matchMedia === "function" && matchMedia("(pointer: fine)").matches;

type Listed =
  | { kind: "mention"; items: { id: string; label: string; value: string; name: string }[] }
  | { kind: "task"; items: { id: string; label: string; value: string }[] }
  | { kind: "skill"; items: { id: string; label: string; value: string }[]; empty?: string };

export function Composer(props: ComposerProps) {
  const { conversationId, meId, uploads, onProblem } = props;
  const [params, setParams] = useSearchParams();
  const [ask] = useState(() => (params.get("ask") ?? "").slice(0, ASK_LIMIT));
  const [draft, setDraft] = useChatDraft(meId, conversationId, ask);
  const box = useRef<HTMLTextAreaElement>(null);
  const [completion, setCompletion] = useState<CompletionQuery | null>(null);
  const [highlight, setHighlight] = useState(0);
  const [menu, setMenu] = useState<"attach" | "emoji" | null>(null);
  const [question, setQuestion] = useState<{ text: string; request: FeedbackRequest } | null>(null);
  const saving = useRef(false);
  const [busySending, setBusySending] = useState(false);
  const lastSent = useRef<{ text: string; at: number } | null>(null);
  const clipboardTimer = useRef<unknown>(null);
  const pasteCount = useRef(0);
  const photos = useRef<HTMLInputElement>(null);
  const anyFile = useRef<HTMLInputElement>(null);
  const dictationStart = useRef<{ before: string; after: string } | null>(null);
  const sources = useCompletionSources(props.project);
  const recorder = useVoiceNoteRecorder();
  const agents = props.agents ?? [];

  // The "ask" of a link goes into the draft once and leaves the address; it is never sent by itself.
  useEffect(() => {
    if (!params.has("ask")) return;
    const next = new URLSearchParams(params);
    next.delete("ask");
    setParams(next, { replace: true });
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const dictation = useDictation(
    (spoken, interim) => {
      const start = dictationStart.current;
      if (!start) return;
      const { text, cursor } = dictatedText(start.before, start.after, spoken, interim);
      setDraft(text);
      requestAnimationFrame(() => box.current?.setSelectionRange(cursor, cursor));
    },
    onProblem,
  );

  // Focus on opening inside the shell or with a fine pointer, unless a dialog or another field has it.
  useEffect(() => {
    if (!(isShell() || fine())) return;
    const active = document.activeElement;
    if (document.querySelector("[aria-modal='true']")) return;
    if (active && active !== document.body && active.matches("input, textarea, [contenteditable='true']")) return;
    const el = box.current;
    if (!el) return;
    el.focus({ preventScroll: true });
    el.setSelectionRange(el.value.length, el.value.length);
  }, [conversationId]);

  useEffect(() => {
    if (props.replyTo) box.current?.focus({ preventScroll: true });
  }, [props.replyTo]);

  // Page state closes with the conversation.
  useEffect(() => {
    setCompletion(null);
    setMenu(null);
    setQuestion(null);
  }, [conversationId]);

  // The box grows with its text up to 160 px; measured from nothing so that it shrinks too.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const fit = () => {
      el.style.height = "0px";
      el.style.height = `${Math.min(BOX_MAX_PX, el.scrollHeight + 2)}px`;
    };
    fit();
    window.addEventListener("resize", fit);
    return () => window.removeEventListener("resize", fit);
  }, [draft]);

  const chatAgents = useMemo(
    () => agents.filter((a) => props.members === undefined || props.members === null || props.members.has(a.user_id)),
    [agents, props.members],
  );

  const listed: Listed | null = useMemo(() => {
    if (!completion) return null;
    if (completion.kind === "mention") {
      const found = mentionCandidates(completion.query, chatAgents.map((a) => ({ id: a.user_id, name: a.name })), sources.people, meId, props.members);
      return { kind: "mention", items: found.map((c) => ({ id: c.id, label: c.name, value: mentionText(c.name), name: c.name })) };
    }
    if (completion.kind === "task") {
      const found = taskCandidates(completion.query, sources.tasks);
      return { kind: "task", items: found.map((t) => ({ id: String(t.number), label: `#${t.number} ${t.title}`, value: taskText(t.number) })) };
    }
    if (sources.skills === null) return { kind: "skill", items: [] };
    if (sources.skills.length === 0) return { kind: "skill", items: [], empty: NO_SKILLS };
    const found = skillCandidates(completion.query, sources.skills);
    return { kind: "skill", items: found.map((s) => ({ id: s.name, label: `/${s.name} ${s.description}`, value: s.name })) };
  }, [completion, chatAgents, sources.people, sources.tasks, sources.skills, meId, props.members]);

  const reopenCompletion = (text: string, cursor: number) => {
    const found = completionAt(text.slice(0, cursor));
    setCompletion(found);
    setHighlight(0);
    if (found?.kind === "skill") sources.loadSkills();
  };

  const change = (text: string, cursor: number) => {
    if (dictation.listening) dictation.stop();
    const sent = lastSent.current;
    // The engine's undo can put a just-sent text back: that is cleared instead.
    if (sent && text === sent.text && clock().now() - sent.at <= DUPLICATE_WINDOW_MS) {
      setDraft("");
      setCompletion(null);
      return;
    }
    setDraft(text);
    reopenCompletion(text, cursor);
    props.onTyping();
  };

  const insertAtCursor = (insert: string, block = false) => {
    const el = box.current;
    const text = el?.value ?? draft;
    const start = el?.selectionStart ?? text.length;
    const end = el?.selectionEnd ?? text.length;
    let piece = insert;
    if (block) {
      const before = text.slice(0, start);
      const after = text.slice(end);
      const lead = before === "" || before.endsWith("\n\n") ? "" : before.endsWith("\n") ? "\n" : "\n\n";
      const tail = after === "" || after.startsWith("\n\n") ? "" : after.startsWith("\n") ? "\n" : "\n\n";
      piece = lead + insert + tail;
    }
    const next = text.slice(0, start) + piece + text.slice(end);
    const cursor = start + piece.length - (block ? 0 : 0);
    change(next, cursor);
    requestAnimationFrame(() => {
      box.current?.focus();
      box.current?.setSelectionRange(cursor, cursor);
    });
  };

  const choose = (index: number) => {
    if (!listed || !completion) return;
    const item = listed.items[index];
    const el = box.current;
    if (!item || !el) return;
    const value = listed.kind === "skill" ? skillText(item.value, el.value, chatAgents) : item.value;
    const { text, cursor } = applyCompletion(el.value, el.selectionStart ?? el.value.length, completion, value);
    setDraft(text);
    setCompletion(null);
    props.onTyping();
    requestAnimationFrame(() => box.current?.setSelectionRange(cursor, cursor));
  };

  const attachments = uploads.items.filter((i) => i.state === "done" && i.attachment).map((i) => i.attachment!);
  const canSend = !props.pollOpen && !props.editorOpen && !uploads.busy && !uploads.failed && (draft.trim() !== "" || uploads.ready > 0);

  const deliver = useCallback(async (text: string, files: Attachment[]) => {
    saving.current = true;
    setBusySending(true);
    try {
      await props.onSend(text, files);
      uploads.queue.take(files.map((f) => f.id));
      // Only when nobody typed on meanwhile.
      if ((box.current?.value ?? "").trim() === text) setDraft("");
      lastSent.current = { text, at: clock().now() };
      box.current?.focus({ preventScroll: true });
    } catch (failure) {
      onProblem(failure instanceof ApiError || (failure instanceof Error && failure.message) ? (failure as Error).message : DRAFT_KEPT);
    } finally {
      saving.current = false;
      setBusySending(false);
    }
  }, [props.onSend, uploads.queue, setDraft, onProblem]); // eslint-disable-line react-hooks/exhaustive-deps

  const send = () => {
    if (!canSend || saving.current) return;
    const text = draft.trim();
    if (dictation.listening) dictation.stop();
    if (props.inBotDm && props.onShowSupport && !props.replyTo && attachments.length === 0) {
      const lower = text.toLowerCase();
      if (lower === "show support" || (props.title && lower === `@${props.title.toLowerCase()} show support`)) {
        setDraft("");
        props.onShowSupport();
        return;
      }
    }
    if (props.onOpenFeedback && text !== "") {
      const request = feedbackRequestOf(text, agents, props.inBotDm);
      if (request) {
        dictation.cancel();
        setQuestion({ text, request });
        return;
      }
    }
    void deliver(text, attachments);
  };

  // A voice note goes as soon as everything queued has uploaded.
  const voiceReady = uploads.items.length > 0 && uploads.items.every((i) => i.state === "done") && uploads.items.some((i) => i.kind === "voice");
  useEffect(() => {
    if (voiceReady && !saving.current) void deliver(draft.trim(), attachments);
  }, [voiceReady]); // eslint-disable-line react-hooks/exhaustive-deps

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (listed && completion && (listed.items.length > 0 || event.key === "Escape")) {
      const count = listed.items.length;
      if (event.key === "ArrowDown" && count) return (event.preventDefault(), setHighlight((h) => (h + 1) % count));
      if (event.key === "ArrowUp" && count) return (event.preventDefault(), setHighlight((h) => (h - 1 + count) % count));
      if (event.key === "Escape") return (event.preventDefault(), setCompletion(null));
      if (event.key === "Tab" || (event.key === "Enter" && !event.shiftKey)) {
        const item = listed.items[highlight];
        const exact = listed.kind === "mention" && item && "name" in item && item.name === completion.query;
        if (!(event.key === "Enter" && exact && !coarse())) {
          event.preventDefault();
          return choose(highlight);
        }
      }
    }
    if (props.suggestion && draft === "" && uploads.items.length === 0) {
      if (event.key === "Tab") return (event.preventDefault(), useSuggestion());
      if (event.key === "Escape") return (event.preventDefault(), props.onUseSuggestion());
    }
    if (event.key === "Enter" && !event.shiftKey && !coarse() && !event.nativeEvent.isComposing) {
      event.preventDefault();
      send();
      return;
    }
    if (isShell() && (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === "v") {
      const seen = pasteCount.current;
      clock().clearTimeout(clipboardTimer.current);
      clipboardTimer.current = clock().setTimeout(() => {
        if (pasteCount.current === seen) void readClipboardImage(seen);
      }, CLIPBOARD_DELAY_MS);
    }
  };

  const readClipboardImage = async (seen: number) => {
    try {
      const bytes = await call("clipboard_image");
      if (pasteCount.current !== seen || !(bytes instanceof ArrayBuffer) || bytes.byteLength === 0) return;
      uploads.queue.add([new File([bytes], `Screenshot-${clock().now()}.png`, { type: "image/png" })]);
    } catch {
      // Nothing there, or the shell could not read it.
    }
  };

  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    const seen = ++pasteCount.current;
    clock().clearTimeout(clipboardTimer.current);
    const data = event.clipboardData;
    const html = data.getData("text/html");
    const plain = data.getData("text/plain");
    if (html && hasTable(html)) {
      event.preventDefault();
      insertAtCursor(htmlToMarkdown(html), true);
      return;
    }
    const files = data.files.length > 0
      ? [...data.files]
      : [...data.items].filter((i) => i.kind === "file").map((i) => i.getAsFile()).filter((f): f is File => f !== null);
    if (files.length > 0) {
      event.preventDefault();
      uploads.queue.add(files);
      return;
    }
    if (html) {
      event.preventDefault();
      const markdown = htmlToMarkdown(html);
      if (markdown) insertAtCursor(markdown);
      return;
    }
    if (isShell() && !plain) {
      event.preventDefault();
      void readClipboardImage(seen);
    }
  };

  const useSuggestion = () => {
    if (!props.suggestion) return;
    setDraft(props.suggestion);
    props.onUseSuggestion();
    requestAnimationFrame(() => {
      const el = box.current;
      el?.focus();
      el?.setSelectionRange(el.value.length, el.value.length);
    });
  };

  const mentionAgent = () => {
    const el = box.current;
    const text = el?.value ?? draft;
    const at = el?.selectionStart ?? text.length;
    const space = at > 0 && !/\s/.test(text[at - 1]!) ? " " : "";
    insertAtCursor(space + "@");
  };

  const toggleDictation = () => {
    if (dictation.listening) return dictation.stop();
    const el = box.current;
    const text = el?.value ?? draft;
    const at = el?.selectionStart ?? text.length;
    dictationStart.current = { before: text.slice(0, at), after: text.slice(at) };
    dictation.start();
  };

  const startVoice = async () => {
    const problem = await recorder.start();
    if (problem) onProblem(problem);
  };

  const sendVoice = async () => {
    const note = await recorder.stop();
    if (note) uploads.queue.addVoice(note.blob, note.duration_ms, note.peaks);
  };

  const showSuggestion = !!props.suggestion && draft === "" && uploads.items.length === 0;
  const quoteText = props.replyTo ? (props.replyTo.deleted_at ? "Message deleted" : props.replyTo.body || (props.replyTo.attachments.length ? "File" : "")) : "";

  return (
    <div className="composer stack gap-2 relative bg-surface border-top-line">
      {props.replyTo ? (
        <div className="composer-reply row gap-2 bg-subtle rounded-sm text-13">
          <span className="truncate grow min-w-0"><strong>Replying to {props.replyTo.author_name}</strong> {quoteText}</span>
          <button className="pointer quiet" type="button" aria-label="Cancel reply" onClick={props.onCancelReply}><X size={16} aria-hidden="true" /></button>
        </div>
      ) : null}
      <UploadTiles
        items={uploads.items}
        onRemove={(key) => uploads.queue.forget(key)}
        onRetry={(key) => uploads.queue.retry(key)}
        onEdit={(key) => props.onEditImage?.(key)}
      />
      {uploads.busy ? <p className="composer-status flush text-13">{UPLOADING}</p> : uploads.failed ? <p className="composer-status flush text-13 error">{UPLOAD_FAILED_LINE}</p> : null}
      {dictation.listening ? <p className="composer-status flush text-13" role="status">{LISTENING}</p> : null}
      {showSuggestion && coarse() ? (
        <button type="button" className="composer-suggestion-chip font-inherit pointer self-start rounded-pill bg-agent-tint" onClick={useSuggestion}>{props.suggestion}</button>
      ) : null}
      {listed && (listed.items.length > 0 || ("empty" in listed && listed.empty)) ? (
        <ul className="popover composer-completion flush absolute scroll-y pad-1" role="listbox" aria-label={listed.kind === "mention" ? "People and agents" : listed.kind === "task" ? "Tasks" : "Skills"}>
          {listed.items.length === 0 && "empty" in listed ? <li className="quiet text-13 pointer rounded-sm truncate">{listed.empty}</li> : null}
          {listed.items.map((item, i) => (
            <li className="pointer rounded-sm truncate" key={item.id} role="option" aria-selected={i === highlight} onMouseDown={(e) => (e.preventDefault(), choose(i))}>{item.label}</li>
          ))}
        </ul>
      ) : null}
      {recorder.recording ? (
        <div className="composer-recording row gap-3">
          <button type="button" aria-label="Throw this recording away" onClick={recorder.cancel}><Trash2 size={18} aria-hidden="true" /></button>
          <span className="recording-dot rounded-full bg-vor" aria-hidden="true" />
          <span className="tabular">{elapsedText(recorder.elapsed)}</span>
          <span>Recording</span>
          <button type="button" className="composer-send disabled-dim text-white no-shrink pointer rounded-full quiet" aria-label="Send voice note" onClick={() => void sendVoice()}>
            <SendHorizontal size={18} aria-hidden="true" />
          </button>
        </div>
      ) : (
        <div className="composer-row flex gap-1">
          <div className="relative">
            <button type="button" className="composer-icon no-shrink pointer rounded-full quiet" aria-label="Attach" aria-expanded={menu === "attach"} onClick={() => setMenu(menu === "attach" ? null : "attach")}>
              <Paperclip size={18} aria-hidden="true" />
            </button>
            {menu === "attach" ? (
              <AttachMenu
                onClose={() => setMenu(null)}
                onPhotos={() => photos.current?.click()}
                onFiles={() => anyFile.current?.click()}
                onPoll={props.onCreatePoll}
              />
            ) : null}
          </div>
          <textarea
            ref={box}
            className="composer-box grow min-w-0 border-box scroll-y border-control rounded-lg bg-page ink"
            rows={1}
            value={draft}
            placeholder={showSuggestion && !coarse() ? props.suggestion! : props.placeholder}
            aria-label={props.placeholder}
            aria-description={showSuggestion && !coarse() ? `Suggested: ${props.suggestion}. Press Tab to use it.` : undefined}
            onChange={(e) => change(e.target.value, e.target.selectionStart ?? e.target.value.length)}
            onKeyDown={onKeyDown}
            onPaste={onPaste}
            onClick={(e) => reopenCompletion(e.currentTarget.value, e.currentTarget.selectionStart ?? 0)}
          />
          {showSuggestion && !coarse() ? <kbd className="composer-tab-hint border-control quiet">Tab</kbd> : null}
          {chatAgents.length > 0 ? (
            <button type="button" className="composer-icon no-shrink pointer rounded-full quiet" aria-label="Mention an agent" onClick={mentionAgent}><AtSign size={18} aria-hidden="true" /></button>
          ) : null}
          <div className="relative">
            <button type="button" className="composer-icon no-shrink pointer rounded-full quiet" aria-label="Emoji and stickers" aria-expanded={menu === "emoji"} onClick={() => setMenu(menu === "emoji" ? null : "emoji")}>
              <Smile size={18} aria-hidden="true" />
            </button>
            {menu === "emoji" ? (
              <EmojiPicker
                onEmoji={(emoji) => insertAtCursor(emoji)}
                onSticker={(file) => {
                  uploads.queue.add([file]);
                  setMenu(null);
                }}
                onProblem={onProblem}
                onClose={() => setMenu(null)}
              />
            ) : null}
          </div>
          {dictation.supported ? (
            <button
              type="button"
              className={`composer-icon no-shrink pointer rounded-full quiet${dictation.listening ? " active" : ""}`}
              aria-label={dictation.listening ? "Stop dictating" : "Dictate: speak and it is typed for you"}
              aria-pressed={dictation.listening}
              onClick={toggleDictation}
            >
              {dictation.listening ? <MicOff size={18} aria-hidden="true" /> : <AudioLines size={18} aria-hidden="true" />}
            </button>
          ) : null}
          {draft.trim() === "" && uploads.items.length === 0 ? (
            <button type="button" className="composer-icon no-shrink pointer rounded-full quiet" aria-label="Record a voice note" onClick={() => void startVoice()}>
              <Mic size={18} aria-hidden="true" />
            </button>
          ) : (
            <button type="button" className="composer-send disabled-dim text-white no-shrink pointer rounded-full quiet" aria-label="Send" disabled={!canSend || busySending} onClick={send}>
              <SendHorizontal size={18} aria-hidden="true" />
            </button>
          )}
        </div>
      )}
      {props.project ? <AgentModelPicker project={props.project} {...(props.members !== undefined ? { members: props.members } : {})} /> : null}
      <input ref={photos} type="file" accept="image/*,video/*" multiple hidden onChange={(e) => {
        const files = [...(e.target.files ?? [])];
        e.target.value = "";
        uploads.queue.add(files);
      }} />
      <input ref={anyFile} type="file" multiple hidden onChange={(e) => {
        const files = [...(e.target.files ?? [])];
        e.target.value = "";
        uploads.queue.add(files);
      }} />
      {question ? (
        <FeedbackQuestion
          withExtras={!!props.replyTo || uploads.items.length > 0}
          onKeep={() => setQuestion(null)}
          onSendHere={() => {
            const { text } = question;
            setQuestion(null);
            void deliver(text, attachments);
          }}
          onOpenPrivate={() => {
            const { text, request } = question;
            setQuestion(null);
            props.onOpenFeedback!(text, request.kind, request.agentUserId);
            if (!props.replyTo && uploads.items.length === 0) setDraft("");
          }}
        />
      ) : null}
    </div>
  );
}

function AttachMenu({ onClose, onPhotos, onFiles, onPoll }: { onClose(): void; onPhotos(): void; onFiles(): void; onPoll?: () => void }) {
  const menu = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const onPointer = (event: PointerEvent) => !menu.current?.parentElement?.contains(event.target as Node) && close.current();
    const onKey = (event: globalThis.KeyboardEvent) => event.key === "Escape" && close.current();
    window.addEventListener("pointerdown", onPointer, true);
    window.addEventListener("keydown", onKey);
    menu.current?.querySelector<HTMLElement>("button")?.focus();
    return () => {
      window.removeEventListener("pointerdown", onPointer, true);
      window.removeEventListener("keydown", onKey);
    };
  }, []);
  const run = (what: () => void) => () => {
    onClose();
    what();
  };
  return (
    <div ref={menu} className="popover popover-menu composer-attach-menu absolute" role="menu" aria-label="Attach">
      <button type="button" role="menuitem" className="popover-item" onClick={run(onPhotos)}>Photos and videos</button>
      {onPoll ? <button type="button" role="menuitem" className="popover-item" onClick={run(onPoll)}>Create poll</button> : null}
      <button type="button" role="menuitem" className="popover-item" onClick={run(onFiles)}>Document or file</button>
    </div>
  );
}
