import { CheckCircle2, Hash, LayoutGrid, ListTodo, MessageSquare, Pause, Play, Sparkles } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import {
  AUTOPLAY_STEP_MS,
  nextStep,
  PREVIEW_AGENT,
  PREVIEW_SPACES,
  PREVIEW_VIEWS,
  PREVIEW_WORKSPACE,
  type PreviewSpace,
  type PreviewSpaceKey,
  type PreviewView,
  THINKING_MS,
} from "./previewData.js";
import { useOnScreen, usePageVisible, useReducedMotion } from "./motion.js";

const VIEW_ICONS = { Overview: LayoutGrid, Chat: MessageSquare, Tasks: ListTodo } as const;

function Overview({ space }: { space: PreviewSpace }) {
  return (
    <div className="preview-overview">
      <h4>{space.overviewTitle}</h4>
      <p>{space.purpose}</p>
      <div className="preview-stats">
        <span>
          <strong>12</strong> open tasks
        </span>
        <span>
          <strong>3</strong> meetings this week
        </span>
        <span>
          <strong>1</strong> agent on hand
        </span>
      </div>
      <div className="preview-task">
        <CheckCircle2 size={16} aria-hidden />
        <span>{space.task.title}</span>
        <em>{space.task.due}</em>
      </div>
    </div>
  );
}

function Chat({ space, thinking }: { space: PreviewSpace; thinking: boolean }) {
  return (
    <div className="preview-chat">
      <div className="preview-message">
        <span className="preview-avatar" aria-hidden>
          {space.note.who[0]}
        </span>
        <div>
          <strong>{space.note.who}</strong>
          <p>{space.note.text}</p>
        </div>
      </div>
      <div className="preview-message preview-message-agent">
        <span className="preview-avatar preview-avatar-agent" aria-hidden>
          <Sparkles size={14} />
        </span>
        <div>
          <strong>{PREVIEW_AGENT}</strong>
          {thinking ? <p className="preview-thinking">{PREVIEW_AGENT + " is thinking"}</p> : <p>{space.reply}</p>}
        </div>
      </div>
    </div>
  );
}

function Tasks({ space }: { space: PreviewSpace }) {
  const rows = [
    { ...space.task },
    { title: "Book the team retro", who: "Sam", due: "Next week", stage: "To do" },
    { title: "Sort the feedback from beta users", who: PREVIEW_AGENT, due: "Done", stage: "Done" },
  ];
  return (
    <ul className="stack-list preview-tasks">
      {rows.map((row) => (
        <li key={row.title}>
          <span className={"preview-stage preview-stage-" + row.stage.replace(/\s+/g, "-").toLowerCase()}>{row.stage}</span>
          <span className="truncate preview-task-title">{row.title}</span>
          <span className="preview-task-who">{row.who}</span>
          <span className="preview-task-due">{row.due}</span>
        </li>
      ))}
    </ul>
  );
}

/** A small working picture of a workspace, stepping through its Spaces and views on its own. */
export function ProductPreview() {
  const [space, setSpace] = useState<PreviewSpaceKey>("launch");
  const [view, setView] = useState<PreviewView>("Chat");
  const [playing, setPlaying] = useState(true);
  const [hovered, setHovered] = useState(false);
  const [thinking, setThinking] = useState(false);
  const box = useRef<HTMLElement>(null);
  const reduced = useReducedMotion();
  const onScreen = useOnScreen(box, 0.25);
  const pageVisible = usePageVisible();
  const running = playing && !reduced && onScreen && pageVisible && !hovered;
  const autoplay = playing && !reduced;

  useEffect(() => {
    if (!running) return;
    const timer = setTimeout(() => {
      const [s, v] = nextStep(space, view);
      setSpace(s);
      setView(v);
      if (v === "Chat") setThinking(true);
    }, AUTOPLAY_STEP_MS);
    return () => clearTimeout(timer);
  }, [running, space, view]);

  useEffect(() => {
    if (!thinking) return;
    const timer = setTimeout(() => setThinking(false), THINKING_MS);
    return () => clearTimeout(timer);
  }, [thinking, space, view]);

  const byHand = () => {
    setPlaying(false);
    setThinking(false);
  };
  const current = PREVIEW_SPACES.find((s) => s.key === space)!;

  return (
    <section
      ref={box}
      className="product-preview"
      aria-label="Interactive Vorpin product preview"
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={() => setHovered(false)}
    >
      <div className="preview-window">
        <aside className="preview-sidebar">
          <p className="preview-workspace">{PREVIEW_WORKSPACE}</p>
          <span className="preview-sample">Sample content</span>
          <div className="preview-spaces" role="group" aria-label="Spaces">
            {PREVIEW_SPACES.map((s) => (
              <button
                key={s.key}
                type="button"
                aria-pressed={s.key === space}
                onClick={() => {
                  byHand();
                  setSpace(s.key);
                }}
              >
                <Hash size={14} aria-hidden style={{ color: s.color }} />
                {s.name}
              </button>
            ))}
          </div>
        </aside>
        <div className="preview-content">
          <div className="toolbar preview-toolbar">
            <div className="preview-views" role="group" aria-label="Views">
              {PREVIEW_VIEWS.map((v) => {
                const Icon = VIEW_ICONS[v];
                return (
                  <button
                    key={v}
                    type="button"
                    aria-pressed={v === view}
                    onClick={() => {
                      byHand();
                      setView(v);
                    }}
                  >
                    <Icon size={14} aria-hidden />
                    {v}
                  </button>
                );
              })}
            </div>
            {reduced ? null : (
              <button type="button" className="preview-play" onClick={() => setPlaying((p) => !p)}>
                {playing ? <Pause size={14} aria-hidden /> : <Play size={14} aria-hidden />}
                {playing ? "Pause" : "Play"}
              </button>
            )}
          </div>
          <div className="preview-pane" aria-live={autoplay ? "off" : "polite"}>
            <p className="preview-space-name">
              <span className="preview-dot" style={{ background: current.color }} aria-hidden />
              {current.name}
              <span className="preview-space-purpose">{current.purpose}</span>
            </p>
            {view === "Overview" ? <Overview space={current} /> : view === "Chat" ? <Chat space={current} thinking={thinking} /> : <Tasks space={current} />}
          </div>
        </div>
      </div>
      <p className="preview-caption">Try it: switch a Space, then change the view.</p>
    </section>
  );
}
