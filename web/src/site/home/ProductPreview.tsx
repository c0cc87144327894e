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
      <h4 className="flush">{space.overviewTitle}</h4>
      <p className="quiet">{space.purpose}</p>
      <div className="preview-stats flex wrap gap-3">
        <span className="bg-subtle rounded-md pad-2-3 text-13">
          <strong>12</strong> open tasks
        </span>
        <span className="bg-subtle rounded-md pad-2-3 text-13">
          <strong>3</strong> meetings this week
        </span>
        <span className="bg-subtle rounded-md pad-2-3 text-13">
          <strong>1</strong> agent on hand
        </span>
      </div>
      <div className="preview-task row gap-2 rounded-md pad-3 border-card text-14">
        <CheckCircle2 size={16} aria-hidden />
        <span>{space.task.title}</span>
        <em className="push-end quiet">{space.task.due}</em>
      </div>
    </div>
  );
}

function Chat({ space, thinking }: { space: PreviewSpace; thinking: boolean }) {
  return (
    <div className="stack gap-4">
      <div className="preview-message flex gap-3">
        <span className="preview-avatar inline-row justify-center no-shrink rounded-full bg-vor-tint text-vor bold" aria-hidden>
          {space.note.who[0]}
        </span>
        <div>
          <strong>{space.note.who}</strong>
          <p>{space.note.text}</p>
        </div>
      </div>
      <div className="preview-message flex gap-3 preview-message-agent">
        <span className="preview-avatar inline-row justify-center no-shrink rounded-full bg-vor-tint text-vor bold preview-avatar-agent bg-agent-tint" aria-hidden>
          <Sparkles size={14} />
        </span>
        <div className="rounded-md pad-3 bg-agent-tint">
          <strong>{PREVIEW_AGENT}</strong>
          {thinking ? <p className="preview-thinking text-agent">{PREVIEW_AGENT + " is thinking"}</p> : <p>{space.reply}</p>}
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
        <li className="grid items-center gap-3 rounded-md pad-3 border-card text-14" key={row.title}>
          <span className={"preview-stage text-center preview-stage-" + row.stage.replace(/\s+/g, "-").toLowerCase()}>{row.stage}</span>
          <span className="truncate preview-task-title">{row.title}</span>
          <span className="preview-task-who quiet text-13">{row.who}</span>
          <span className="preview-task-due quiet text-13">{row.due}</span>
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
      className="min-w-0"
      aria-label="Interactive Vorpin product preview"
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={() => setHovered(false)}
    >
      <div className="preview-window grid clip bg-surface rounded-xl border-card">
        <aside className="preview-sidebar pad-4">
          <p className="flush bold">{PREVIEW_WORKSPACE}</p>
          <span className="preview-sample rounded-pill bg-marmalade-tint text-marmalade text-12 bold">Sample content</span>
          <div className="preview-spaces stack gap-1" role="group" aria-label="Spaces">
            {PREVIEW_SPACES.map((s) => (
              <button className="pad-2 text-left"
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
        <div className="stack min-w-0">
          <div className="toolbar gap-2 between border-bottom-line pad-3-4">
            <div className="preview-views inline-flex gap-half bg-subtle rounded-md" role="group" aria-label="Views">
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
          <div className="preview-pane grow" aria-live={autoplay ? "off" : "polite"}>
            <p className="preview-space-name row wrap gap-2 bold">
              <span className="preview-dot rounded-full" style={{ background: current.color }} aria-hidden />
              {current.name}
              <span className="preview-space-purpose quiet">{current.purpose}</span>
            </p>
            {view === "Overview" ? <Overview space={current} /> : view === "Chat" ? <Chat space={current} thinking={thinking} /> : <Tasks space={current} />}
          </div>
        </div>
      </div>
      <p className="preview-caption">Try it: switch a Space, then change the view.</p>
    </section>
  );
}
