// Where the open conversation sits on the chats page. The conversation view
// takes this seat through the slot; by default the chat's header shows alone.
import { createContext, type ComponentType, type ReactNode } from "react";
import { Link } from "react-router";
import type { ConversationKind } from "./types.js";

export interface ConversationPaneProps {
  conversationId: string;
  title: string;
  subtitle: string | null;
  placeholder: string;
  kind: ConversationKind;
  project: string;
  scope: string | null;
  mayWork: boolean;
  background: string | null;
  feedbackSpace: string;
  listHref: string;
  actions: ReactNode;
  onTitleClick?: () => void;
}

export function ChatHeader({ title, subtitle, actions, listHref, onTitleClick }: Pick<ConversationPaneProps, "title" | "subtitle" | "actions" | "listHref" | "onTitleClick">) {
  return (
    <header className="chat-pane-head">
      <Link className="chat-pane-back" to={listHref} aria-label="Back to chats">‹</Link>
      <div className="chat-pane-title">
        {onTitleClick ? <button type="button" className="chat-pane-name" onClick={onTitleClick}>{title}</button> : <h2 className="chat-pane-name">{title}</h2>}
        {subtitle ? <p className="chat-pane-subtitle">{subtitle}</p> : null}
      </div>
      <div className="chat-pane-actions">{actions}</div>
    </header>
  );
}

function HeaderOnly(props: ConversationPaneProps) {
  return (
    <section className="chat-pane" aria-label={props.title}>
      <ChatHeader {...props} />
      <div className="chat-pane-body" />
    </section>
  );
}

export const ConversationPaneSlot = createContext<ComponentType<ConversationPaneProps>>(HeaderOnly);
