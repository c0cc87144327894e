// Message text: Markdown without media, mentions marked, task references linked;
// long text is cut with a fade until "Show all".
import { useLayoutEffect, useMemo, useRef, useState } from "react";
import { renderMentionMarkdown } from "../../app/markdown/index.js";
import { useMessageSurface } from "./context.js";
import { watchTextHeight } from "./textHeights.js";

const CUT_REM = 18;

// Rows scrolled out and back in are drawn again: each text is made into HTML once
// for the same names, not on every mount.
const KEPT_TEXTS = 500;
const made = new WeakMap<readonly string[], WeakMap<readonly string[], Map<string, string>>>();

function messageHtml(body: string, names: readonly string[], agentNames: readonly string[], taskBase: string | undefined): string {
  let byAgents = made.get(names);
  if (!byAgents) made.set(names, (byAgents = new WeakMap()));
  let texts = byAgents.get(agentNames);
  if (!texts) byAgents.set(agentNames, (texts = new Map()));
  const key = (taskBase ?? "") + "\u0000" + body;
  let html = texts.get(key);
  if (html === undefined) {
    html = renderMentionMarkdown(body, names, agentNames, taskBase ? { base: taskBase, title: () => undefined } : undefined);
    if (texts.size >= KEPT_TEXTS) texts.delete(texts.keys().next().value!);
    texts.set(key, html);
  }
  return html;
}

function remPx(): number {
  return parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
}

export function MessageText({ body }: { body: string }) {
  const surface = useMessageSurface();
  const html = useMemo(
    () => messageHtml(body, surface.names, surface.agentNames, surface.taskBase || undefined),
    [body, surface.names, surface.agentNames, surface.taskBase],
  );
  const box = useRef<HTMLDivElement>(null);
  const [tall, setTall] = useState(false);
  const [open, setOpen] = useState(false);
  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    // Watched again for new text: a box already cut keeps its height while its text changes.
    const stop = watchTextHeight(element, (height, rem) => setTall(height > CUT_REM * rem + 1));
    if (stop) return stop;
    setTall(element.scrollHeight > CUT_REM * remPx() + 1);
  }, [html]);

  const onClick = (event: React.MouseEvent) => {
    const link = (event.target as Element).closest?.("a.task-ref") as HTMLAnchorElement | null;
    if (!link) return;
    // Task links stay inside the app.
    const url = new URL(link.href, location.href);
    if (url.origin !== location.origin) return;
    event.preventDefault();
    history.pushState(null, "", url.pathname + url.search + url.hash);
    window.dispatchEvent(new PopStateEvent("popstate"));
  };

  return (
    <div className="message-text-holder">
      <div
        ref={box}
        className={`rich message-text${tall && !open ? " cut" : ""}`}
        onClick={onClick}
        dangerouslySetInnerHTML={{ __html: html }}
      />
      {tall ? (
        <button type="button" className="text-button message-text-more self-start text-agent" onClick={() => setOpen(!open)}>
          {open ? "Show less" : "Show all"}
        </button>
      ) : null}
    </div>
  );
}
