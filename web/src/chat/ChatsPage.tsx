// The workspace's "chat" and "chat/:cid" screens: the chat list beside the open chat.
import { Settings2 } from "lucide-react";
import { useCallback, useContext, useEffect, useMemo, useRef, useState } from "react";
import { useLocation, useNavigate, useParams } from "react-router";
import { useAuth } from "../app/accounts/index.js";
import { every } from "../app/api/clock.js";
import { apiRequest } from "../app/api/request.js";
import { useApiData } from "../app/api/useApiData.js";
import { frameBatch } from "../app/realtime/frameBatch.js";
import type { RealtimeFrame } from "../app/realtime/frames.js";
import { useRealtime } from "../app/realtime/useRealtime.js";
import { availabilityLabel, type Availability } from "../app/ui/availability.js";
import { MenuSheet } from "../app/ui/MenuSheet.js";
import { Tooltip } from "../app/ui/Tooltip.js";
import { useProjectList } from "../app/workspaces/index.js";
import { AVAILABILITY_EVENT, canWork, useProject } from "../workspaces/index.js";
import { ChatCallSlot } from "./callSlot.js";
import { ConversationPaneSlot } from "./ConversationPane.js";
import { CallsList } from "./list/CallsList.js";
import { ChatList } from "./list/ChatList.js";
import { chatTitleOf, rememberChat, rememberedChat, storedWidth } from "./list/listRules.js";
import { PersonalChatList } from "./list/PersonalChatList.js";
import { useChatList } from "./list/useChatList.js";
import { ChatDialogs, chatOptions, type ChatDialog } from "./manage/ChatDialogs.js";
import { ConversationWatchersButton } from "./manage/ConversationWatchers.js";
import { chatToOpen, listSteps, subtitleOf, type OtherAvailability } from "./pageRules.js";
import type { Conversation } from "./types.js";
import "./chats.css";

export const UNAVAILABLE_CHAT = "That chat isn't available.";
const REFRESH_EVERY_MS = 15_000;
const AVAILABILITY_EVERY_MS = 30_000;
const DEBOUNCE_MS = 400;
const enc = encodeURIComponent;

interface Detail {
  conversation: Conversation;
  participants?: { user_id: string; name: string; kind?: string }[];
  can_add?: boolean;
  can_leave?: boolean;
}

export function ChatsPage() {
  const { ref = "", cid: cidParam } = useParams();
  const { search } = useLocation();
  const navigate = useNavigate();
  const { state } = useAuth();
  const { view } = useProject();
  const { projects } = useProjectList();
  const realtime = useRealtime();
  const project = view.project;
  const query = useMemo(() => new URLSearchParams(search), [search]);
  const scopeParam = query.get("scope");
  const scope = scopeParam ?? "all";
  const account = state.status === "signedIn" ? state.uid : null;
  const me = state.status === "signedIn" ? state.me : null;
  const cid = cidParam && cidParam !== "list" ? cidParam : null;
  const base = `/p/${ref}/chat`;
  const keep = scopeParam ? `?scope=${enc(scopeParam)}` : "";
  const hrefOf = useCallback((id: string) => `${base}/${enc(id)}${keep}`, [base, keep]);
  const spaces = useMemo(() => projects.find((p) => p.id === project.id)?.sub_projects ?? [], [projects, project.id]);

  const list = useChatList(account, me?.id ?? null, project.short_id, scope, cid);
  const conversations = list.data?.conversations ?? [];
  const open = cid ? conversations.find((c) => c.id === cid) ?? null : null;
  const [width, setWidth] = useState(() => (me ? storedWidth(me.id) : 320));
  const [dialog, setDialog] = useState<ChatDialog | null>(null);
  const [personal, setPersonal] = useState(false);
  const [revision, setRevision] = useState(0);

  // No chat named: the remembered one of this workspace and scope, else the default.
  useEffect(() => {
    if (cidParam || !list.data) return;
    const target = chatToOpen(list.data.conversations, rememberedChat(project.id, scopeParam), scopeParam);
    if (target) navigate(hrefOf(target), { replace: true });
  }, [cidParam, list.data, project.id, scopeParam, hrefOf, navigate]);

  useEffect(() => {
    if (open) rememberChat(project.id, scopeParam, open.id);
  }, [open, project.id, scopeParam]);

  // A chat missing from the list may have been merged into another.
  const missing = !!cid && !!list.data && !open;
  // Answers stay on screen while the next chat's loads: each carries the id it was asked for.
  const asked = useApiData<{ cid: string; answer: Detail } | null>(
    () => (cid ? apiRequest<Detail>(`/conversations/${enc(cid)}`).then((answer) => ({ cid, answer })) : Promise.resolve(null)),
    [cid, missing ? "missing" : "listed", revision],
  );
  const detail = { ...asked, data: asked.data && asked.data.cid === cid ? asked.data.answer : asked.loading ? undefined : null };
  useEffect(() => {
    const other = detail.data?.conversation.id;
    if (cid && other && other !== cid) navigate(hrefOf(other), { replace: true });
  }, [cid, detail.data, hrefOf, navigate]);

  // Realtime, a 15-second poll while visible, and focus keep the list fresh.
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const { reload, invalidate } = list;
  const soon = useCallback(() => {
    if (timer.current) return;
    timer.current = setTimeout(() => {
      timer.current = null;
      reload();
      setRevision((n) => n + 1);
    }, DEBOUNCE_MS);
  }, [reload]);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  // Events that come faster than frames are taken together: one reload, one clear, one move.
  const onFrames = useRef<(frames: RealtimeFrame[]) => void>(() => {});
  onFrames.current = (frames) => {
    const steps = listSteps(frames, { workspace: project.id, open: cid, me: me?.id ?? null });
    if (steps.go?.to === "list") navigate(`${base}/list${keep}`);
    else if (steps.go?.to === "chat") navigate(hrefOf(steps.go.id), { replace: true });
    if (steps.invalidate) invalidate();
    if (steps.reload) soon();
  };
  const [frames] = useState(() => frameBatch<RealtimeFrame>((batch) => onFrames.current(batch)));
  useEffect(() => () => frames.cancel(), [frames]);
  useRealtime((frame) => frames.push(frame));
  useEffect(() => {
    const stop = every(REFRESH_EVERY_MS, () => {
      if (document.visibilityState === "visible") reload();
    });
    window.addEventListener("focus", reload);
    return () => {
      stop();
      window.removeEventListener("focus", reload);
    };
  }, [reload]);

  const shown = open ?? (detail.data?.conversation.id === cid ? detail.data.conversation : null);
  const online = new Set(realtime.onlineIn(project.id));
  const availability = useChatAvailability(shown?.id ?? null);
  const participants = detail.data?.conversation.id === shown?.id ? detail.data?.participants ?? null : null;
  const others = (participants ?? []).filter((p) => p.user_id !== me?.id);
  const subtitle = shown ? subtitleOf(shown, {
    participants: participants ? participants.length : null,
    online: shown.kind === "project" || shown.kind === "space" ? others.filter((p) => online.has(p.user_id)).length : 0,
    otherOnline: !!shown.other_id && online.has(shown.other_id),
    availability,
  }) : null;
  const title = shown ? chatTitleOf(shown, project.name) : "";
  const mayWork = canWork(view.role) && project.read_only !== true;
  const Pane = useContext(ConversationPaneSlot);
  const teamChat = conversations.find((c) => c.kind === "project" || (scopeParam && c.kind === "space" && c.sub_project_id === scopeParam));

  const changed = (id: string) => {
    invalidate();
    if (id === cid) navigate(`${base}/list${keep}`);
  };
  const allScopes = scope === "all";
  const showCalls = (list.data?.calls.total ?? 0) > 0 || shown?.is_call === true;

  return (
    <div className="chats-page flex grow full-height min-h-0 bg-page" data-view={cid ? "chat" : "list"}>
      <ChatList
        user={me?.id ?? ""}
        answer={list.data}
        loading={list.loading}
        error={list.error && !list.data ? list.error.message : list.error ? "Could not refresh chats." : null}
        workspace={project}
        spaces={spaces}
        allScopes={allScopes}
        selected={cid}
        width={width}
        onWidth={setWidth}
        hrefOf={hrefOf}
        onOpen={(id) => navigate(hrefOf(id))}
        onChanged={changed}
        onNewChat={() => setDialog({ kind: "new" })}
        onPersonal={() => setPersonal(true)}
        head={(search, unreadOnly) => (
          <>
            {showCalls ? (
              <CallsList workspace={project.short_id} workspaceName={project.name} scope={scope} search={search} unreadOnly={unreadOnly} revision={revision}
                unread={list.data?.calls.unread ?? 0} selected={shown} onOpen={(id) => navigate(hrefOf(id))} />
            ) : null}
          </>
        )}
      />
      <main className="chats-main stack grow min-w-0">
        {shown ? (
          <Pane
            key={shown.id}
            conversationId={shown.id}
            title={title}
            subtitle={subtitle}
            placeholder={shown.kind === "project" ? "Message the team" : `Message ${title}`}
            kind={shown.kind}
            project={project.short_id}
            scope={scopeParam}
            mayWork={mayWork}
            background={typeof shown.chat_background === "string" ? shown.chat_background : null}
            feedbackSpace={shown.sub_project_id ?? "main"}
            listHref={`${base}/list${keep}`}
            avatar={shown.kind === "direct" ? shown.other_avatar ?? null : null}
            inBotDm={shown.kind === "direct" && shown.other_kind === "agent"}
            onTitleClick={shown.kind !== "direct" ? () => setDialog({ kind: "members" }) : undefined}
            actions={<HeaderActions c={shown} title={title} mayWork={mayWork} onDialog={setDialog} />}
          />
        ) : cid && (detail.error || (detail.data === null && !detail.loading)) ? (
          <div className="chats-state quiet text-center" role="alert">
            <p>{UNAVAILABLE_CHAT}</p>
            <button type="button" className="chat-link-button plain-button text-vor" onClick={() => navigate(teamChat ? hrefOf(teamChat.id) : `/p/${ref}/chat${keep}`)}>
              Back to the workspace chat
            </button>
          </div>
        ) : (
          <div className="chats-state quiet text-center">{list.loading ? "Loading chats…" : null}</div>
        )}
      </main>
      {personal ? (
        <PersonalChatList workspace={project.short_id} workspaceName={project.name} scope={scope} allScopes={allScopes}
          onClose={() => setPersonal(false)} onRestored={invalidate} />
      ) : null}
      {dialog ? (
        <ChatDialogs
          dialog={dialog}
          chat={shown}
          detail={detail.data?.conversation.id === shown?.id ? detail.data ?? null : null}
          title={title}
          me={me ? { id: me.id } : null}
          project={project}
          spaces={spaces}
          scope={scopeParam}
          onClose={() => setDialog(null)}
          onDone={(next) => {
            setDialog(null);
            invalidate();
            setRevision((n) => n + 1);
            if (next) navigate(next.scope !== undefined ? `${base}/${enc(next.cid)}${next.scope ? `?scope=${enc(next.scope)}` : ""}` : hrefOf(next.cid));
          }}
          onLeft={() => {
            setDialog(null);
            invalidate();
            navigate(teamChat ? hrefOf(teamChat.id) : `${base}${keep}`);
          }}
        />
      ) : null}
    </div>
  );
}

function HeaderActions({ c, title, mayWork, onDialog }: { c: Conversation; title: string; mayWork: boolean; onDialog(d: ChatDialog): void }) {
  const [menu, setMenu] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  const entries = chatOptions(c, mayWork);
  const CallButtons = useContext(ChatCallSlot);
  return (
    <>
      {mayWork ? <ConversationWatchersButton conversationId={c.id} onOpen={() => onDialog({ kind: "watchers" })} /> : null}
      {mayWork && CallButtons ? <CallButtons conversationId={c.id} kind={c.kind} title={title} /> : null}
      {entries.length > 0 ? (
        <button ref={anchor} type="button" className="icon-button chat-icon-button rounded-sm color-inherit" aria-label="Chat options" aria-haspopup="menu" onClick={() => setMenu(true)}>
          <Settings2 size={18} aria-hidden />
        </button>
      ) : null}
      <MenuSheet open={menu} onClose={() => setMenu(false)} label="Chat options" anchor={anchor.current}>
        {entries.map((e) => (
          <button key={e.label} type="button" role="menuitem" className="menu-item" onClick={() => {
            setMenu(false);
            onDialog(e.dialog);
          }}>{e.label}</button>
        ))}
      </MenuSheet>
    </>
  );
}

/** Other readers' availability: on open, every 30 s, on focus and when anyone's changes. */
function useChatAvailability(cid: string | null): OtherAvailability[] {
  const [rows, setRows] = useState<OtherAvailability[]>([]);
  useEffect(() => {
    setRows([]);
    if (!cid) return;
    let live = true;
    const load = () => {
      apiRequest<{ availability?: (Availability & { user_id: string; name: string })[] }>(`/conversations/${enc(cid)}/availability`).then(
        (answer) => live && setRows((answer.availability ?? []).map((a) => ({ user_id: a.user_id, name: a.name, text: availabilityLabel(a) })).filter((a) => a.text)),
        () => undefined,
      );
    };
    load();
    const stop = every(AVAILABILITY_EVERY_MS, load);
    window.addEventListener("focus", load);
    window.addEventListener(AVAILABILITY_EVENT, load);
    return () => {
      live = false;
      stop();
      window.removeEventListener("focus", load);
      window.removeEventListener(AVAILABILITY_EVENT, load);
    };
  }, [cid]);
  return rows;
}
