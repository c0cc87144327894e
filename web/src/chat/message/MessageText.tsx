// Message text: Markdown without media, mentions marked, task references linked;
// long text is cut with a fade until "Show all".
import { useLayoutEffect, useMemo, useRef, useState } from "react";
import { renderMentionMarkdown } from "../../app/markdown/index.js";
import { useMessageSurface } from "./context.js";

const CUT_REM = 18;

function remPx(): number {
  return parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
}

export function MessageText({ body }: { body: string }) {
  const surface = useMessageSurface();
  const html = useMemo(
    () => renderMentionMarkdown(body, surface.names, surface.agentNames, surface.taskBase ? { base: surface.taskBase, title: () => undefined } : undefined),
    [body, surface.names, surface.agentNames, surface.taskBase],
  );
  const box = useRef<HTMLDivElement>(null);
  const [tall, setTall] = useState(false);
  const [open, setOpen] = useState(false);
  useLayoutEffect(() => {
    const element = box.current;
    if (element) setTall(element.scrollHeight > CUT_REM * remPx() + 1);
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
