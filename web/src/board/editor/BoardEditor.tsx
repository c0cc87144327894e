// The screen of one open board: the canvas with its header, tools, view controls, map,
// history, presenting, following and reactions; other features hang in through slots.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Redo2, Undo2, X } from "lucide-react";
import { useToast } from "../../app/ui/index.js";
import { BoardCanvas, DEFAULT_STYLE, type Tool, type ToolStyle } from "../canvas/BoardCanvas.js";
import { personColour } from "../canvas/colours.js";
import { zoomAbout } from "../canvas/keys.js";
import { unionBox, type Box, type Point } from "../geometry/boxes.js";
import type { BoardObject, Viewport } from "../model/types.js";
import type { BoardHandle } from "../model/useBoard.js";
import { savedObject } from "../model/objectFields.js";
import { BoardStyleBar } from "../style/BoardStyleBar.js";
import { boardsApi, messageOf, type BoardVersion } from "../page/api.js";
import { BoardHistory, versionMoment } from "./BoardHistory.js";
import { BoardMenu, menuItems, OWN_ICONS, type BoardMenuItem } from "./BoardMenu.js";
import { BoardMinimap } from "./BoardMinimap.js";
import { PresenterBar, usePresenterKeys } from "./BoardPresenter.js";
import { EditorHeader } from "./EditorHeader.js";
import { BOARD_EXTENSIONS } from "./extensions.js";
import { firstName } from "./follow.js";
import { CursorChat, ReactionFloats, useChatClear, useReactions } from "./Reactions.js";
import { ShortcutsDialog } from "./ShortcutsDialog.js";
import type { BoardExtension, EditorApi, EditorParts, HeaderMenu, PanelName } from "./slots.js";
import { ToolBar, ToolOptions, type PenKind, type ToolChoice } from "./ToolBar.js";
import { useFollowing } from "./useFollowing.js";
import { FLY_MS, fitBox, fitEverything, flyStep, HOME_VIEW, sectionsInOrder, viewRect } from "./view.js";
import { ViewControls } from "./ViewControls.js";
import "./editor.css";

const NARROW = "(max-width: 767px)";
const FIRST_FIT_MS = 350;
const VIEW_TELL_MS = 120;

function useNarrow(): boolean {
  const query = typeof window !== "undefined" && window.matchMedia ? window.matchMedia(NARROW) : null;
  const [narrow, setNarrow] = useState(query?.matches ?? false);
  useEffect(() => {
    if (!query) return;
    const change = () => setNarrow(query.matches);
    query.addEventListener("change", change);
    return () => query.removeEventListener("change", change);
  }, [query?.media]);
  return narrow;
}

function statusLine(status: string, canWrite: boolean, fileProjection: boolean): string | null {
  if (status === "connecting") return "Connecting…";
  if (status === "offline") return "Reconnecting. Your changes are kept.";
  if (fileProjection) return "This view shows only the board items you can access. It is read-only.";
  if (!canWrite) return "This workspace is read-only. You can look around but not change the board.";
  return null;
}

const CANVAS_TOOLS: ToolChoice[] = ["select", "hand", "draw", "sticky", "shape", "arrow", "text", "frame"];
const isPen = (t: Tool): t is PenKind => t === "draw" || t === "highlight" || t === "erase";

export interface BoardEditorProps {
  board: BoardHandle;
  boardId: string;
  name: string;
  me: { id: string; name: string };
  /** The workspace's boards page. */
  boardsHref: string;
  onRenamed(): void;
  /** The features hung into the editor; a fixed list for as long as the editor lives. */
  extensions?: readonly BoardExtension[];
}

export function BoardEditor({ board, boardId, name, me, boardsHref, onRenamed, extensions = BOARD_EXTENSIONS }: BoardEditorProps) {
  const toast = useToast();
  const narrow = useNarrow();
  const [viewport, setViewportState] = useState<Viewport>(HOME_VIEW);
  const [size, setSize] = useState({ w: 1200, h: 800 });
  const [tool, setToolState] = useState<Tool>("select");
  const [penKind, setPenKind] = useState<PenKind>("draw");
  const [style, setStyleState] = useState<ToolStyle>(DEFAULT_STYLE);
  const [selection, setSelectionState] = useState<string[]>([]);
  const [editing, setEditing] = useState<string | null>(null);
  const [panel, setPanelState] = useState<PanelName | null>(null);
  const [menu, setMenu] = useState<HeaderMenu | null>(null);
  const [preview, setPreview] = useState<{ version: BoardVersion; objects: ReadonlyMap<string, BoardObject> } | null>(null);
  const [spot, setSpot] = useState(false);
  const [presenting, setPresenting] = useState<number | null>(null);
  const [mapShown, setMapShown] = useState(false);
  const [shortcuts, setShortcuts] = useState(false);
  const [chatAt, setChatAt] = useState<Point | null>(null);
  const pointer = useRef<Point | null>(null);
  const latest = useRef({ viewport, size });
  latest.current = { viewport, size };

  const writable = board.canWrite && preview === null;
  const objects = preview?.objects ?? board.objects;
  const { select } = board;
  const setSelection = useCallback(
    (ids: string[]) => {
      setSelectionState(ids);
      select(ids);
    },
    [select],
  );
  // Picked ids that no longer exist drop out.
  useEffect(() => {
    setSelectionState((ids) => {
      const kept = ids.filter((id) => objects.has(id));
      return kept.length === ids.length ? ids : kept;
    });
  }, [objects]);

  // ---- the view ----
  const flight = useRef<number | null>(null);
  const land = () => {
    if (flight.current !== null) cancelAnimationFrame(flight.current);
    flight.current = null;
  };
  const show = useCallback((v: Viewport) => {
    land();
    setViewportState(v);
  }, []);
  const flyTo = useCallback((to: Viewport) => {
    land();
    const from = latest.current.viewport;
    const start = performance.now();
    const step = () => {
      const t = (performance.now() - start) / FLY_MS;
      setViewportState(flyStep(from, to, t));
      flight.current = t < 1 ? requestAnimationFrame(step) : null;
    };
    flight.current = requestAnimationFrame(step);
  }, []);
  useEffect(() => land, []);

  const mayFollow = preview === null && !spot && presenting === null;
  const following = useFollowing({ peers: board.peers, mayFollow, size, show });
  const byHand = useCallback(
    (v: Viewport) => {
      land();
      setViewportState(v);
      following.stop();
    },
    [following.stop],
  );

  useEffect(() => {
    const t = setTimeout(() => board.tell("view", viewRect(viewport, size.w, size.h)), VIEW_TELL_MS);
    return () => clearTimeout(t);
  }, [viewport, size, board.tell]);
  useEffect(() => board.tell("spot", spot ? true : undefined), [spot, board.tell]);

  // The first fit, once, a moment after the board first comes live.
  const fitted = useRef(false);
  const fitAll = useCallback(() => {
    const { w, h } = latest.current.size;
    flyTo(fitEverything(unionBox(board.latest().values()), w, h));
  }, [board.latest, flyTo]);
  useEffect(() => {
    if (board.status !== "live" || fitted.current) return;
    fitted.current = true;
    const t = setTimeout(fitAll, FIRST_FIT_MS);
    return () => clearTimeout(t);
  }, [board.status, fitAll]);

  // ---- presenting ----
  const sections = useMemo(() => sectionsInOrder(board.objects.values()), [board.objects]);
  const presented = presenting !== null ? sections[presenting] : undefined;
  const presentGo = useCallback((i: number | null) => setPresenting(i), []);
  usePresenterKeys(presenting, sections.length, presentGo);
  useEffect(() => {
    if (presenting === null) return void board.tell("present", undefined);
    if (!presented) return setPresenting(null);
    board.tell("present", presented.id);
    setSelection([]);
    flyTo(fitBox(presented, latest.current.size.w, latest.current.size.h, 0.04));
    // Only a new section moves the view, not every edit of it.
  }, [presenting, presented?.id, board.tell]);
  const startPresenting = () => {
    setMenu(null);
    if (sections.length === 0) toast("Add a section first (F), then present the board section by section.");
    else setPresenting(0);
  };

  // ---- reactions and cursor chat ----
  const reactions = useReactions(board, board.peers);
  useChatClear(board, chatAt !== null);
  const centrePoint = (): Point => {
    const { viewport: v, size: s } = latest.current;
    return { x: (s.w / 2 - v.x) / v.z, y: (s.h / 2 - v.y) / v.z };
  };
  const pointerPoint = (): Point => {
    const p = pointer.current;
    if (!p) return centrePoint();
    const r = viewRect(latest.current.viewport, latest.current.size.w, latest.current.size.h);
    return p.x >= r.x && p.x <= r.x + r.w ? p : centrePoint();
  };

  // ---- tools ----
  const chooseCanvasTool = useCallback((next: Tool) => {
    setToolState(next);
    if (isPen(next)) setPenKind(next);
    if (next !== "select") setSelection([]);
  }, [setSelection]);
  const setStyle = (next: Partial<ToolStyle>) => setStyleState((s) => ({ ...s, ...next }));
  const setShape = useCallback((shape: ToolStyle["shape"]) => setStyleState((s) => ({ ...s, shape })), []);

  // ---- history ----
  const setPanel = useCallback((next: PanelName | null) => {
    setPanelState(next);
    // Closing the history leaves the moment being looked at.
    if (next !== "history") setPreview(null);
  }, []);
  const pickVersion = (v: BoardVersion) => {
    boardsApi.version(boardId, v.id).then(
      (a) => {
        setSelection([]);
        setEditing(null);
        setPresenting(null);
        // A version holds what clients wrote, so it is read like the live board, not taken as stored.
        const objects = a.objects.map(savedObject).filter((o): o is BoardObject => o !== null);
        setPreview({ version: v, objects: new Map(objects.map((o) => [o.id, o])) });
      },
      () => toast("That moment could not be loaded."),
    );
  };
  const putBack = () => {
    if (!preview) return;
    boardsApi.restore(boardId, preview.version.id).then(
      () => {
        toast("The board is back as it was. The way it was just before is saved in the history too.");
        setPanel(null);
      },
      (e) => toast(messageOf(e, "That could not be put back. Try again.")),
    );
  };

  const rename = (next: string) => {
    boardsApi.rename(boardId, next).then(onRenamed, (e) => toast(messageOf(e, "The board couldn't be renamed. Try again.")));
  };

  // ---- what other features add ----
  const picked = useMemo(() => selection.map((id) => objects.get(id)).filter((o): o is BoardObject => o !== undefined), [selection, objects]);
  const api: EditorApi = {
    boardId, boardName: name, board, writable, previewing: preview !== null, presenting: presenting !== null, narrow, viewport,
    setViewport: byHand, size, selection, setSelection, picked, editing, setEditing, tool, setTool: chooseCanvasTool, style, panel, setPanel, menu, setMenu,
    toast, flyTo, fitBox: (box: Box, m?: number) => flyTo(fitBox(box, latest.current.size.w, latest.current.size.h, m)), pointerPoint,
  };
  // The list never changes while the app runs, so the hooks keep their order.
  const parts: EditorParts[] = extensions.map((x) => x.useParts(api));
  const live = preview === null;
  const canvasParts = live ? Object.assign({}, ...parts.map((p) => p.canvas ?? {})) : {};
  const toolHandlers = Object.assign({}, ...parts.map((p) => p.tools ?? {})) as Partial<Record<"media" | "live" | "ask", () => void>>;
  const offered = new Set<ToolChoice>([...CANVAS_TOOLS, ...(canvasParts.onComment ? (["comment"] as const) : []), ...(Object.keys(toolHandlers) as ToolChoice[])]);
  const choose = (c: ToolChoice) => {
    if (c === "media" || c === "live" || c === "ask") return toolHandlers[c]?.();
    if (c === "draw") {
      if (isPen(tool)) return;
      return chooseCanvasTool(penKind);
    }
    chooseCanvasTool(c);
  };

  const own: BoardMenuItem[] = [
    {
      key: "present", label: presenting !== null ? "Stop presenting" : "Present", title: presenting !== null ? "Stop presenting" : "Present the sections",
      icon: OWN_ICONS.present, pressed: presenting !== null, onSelect: () => (presenting !== null ? setPresenting(null) : startPresenting()),
    },
    {
      key: "spotlight", label: spot ? "Stop the spotlight" : "Spotlight me", title: spot ? "Stop the spotlight" : "Spotlight me: everyone follows my view",
      icon: OWN_ICONS.spotlight, pressed: spot, onSelect: () => setSpot(!spot),
    },
    { key: "history", label: "History", title: "History", icon: OWN_ICONS.history, pressed: panel === "history", onSelect: () => setPanel(panel === "history" ? null : "history") },
    { key: "shortcuts", label: "Keyboard shortcuts", title: "Keyboard shortcuts (?)", icon: OWN_ICONS.shortcuts, onSelect: () => setShortcuts(true) },
  ];
  const items = menuItems(own, parts.flatMap((p) => p.menu ?? []));

  const followedPeer = following.followed !== null ? board.peers.find((p) => p.clientId === following.followed) : undefined;
  const line = statusLine(board.status, board.canWrite, board.fileProjection);
  const showTools = presenting === null && preview === null;
  const hideStyleBar = parts.some((p) => p.hideStyleBar);
  const styleBarShown = writable && editing === null && tool === "select" && picked.length > 0 && presenting === null && !hideStyleBar;
  const panelBody =
    panel === "history" ? { title: "Board history", body: <BoardHistory boardId={boardId} looking={preview?.version.id ?? null} onPick={pickVersion} /> } : panel ? parts.map((p) => p.panels?.[panel]).find(Boolean) : undefined;
  const emptyStart = writable && board.status === "live" && board.objects.size === 0 ? parts.find((p) => p.onEmptyStart)?.onEmptyStart : undefined;
  const styleCallbacks = Object.assign({}, ...parts.map((p) => p.styleBar ?? {})) as NonNullable<EditorParts["styleBar"]>;

  return (
    <div className={`board-page relative clip board-editor${narrow ? " board-narrow" : ""}`}>
      <BoardCanvas
        board={board}
        tool={tool}
        setTool={chooseCanvasTool}
        viewport={viewport}
        setViewport={byHand}
        selection={selection}
        setSelection={setSelection}
        editing={editing}
        setEditing={setEditing}
        style={style}
        setShape={setShape}
        preview={preview?.objects ?? null}
        onViewMoved={following.stop}
        onSize={setSize}
        onPointer={(p) => (pointer.current = p)}
        onShortcuts={() => setShortcuts(true)}
        onCursorChat={() => setChatAt(pointerPoint())}
        renderOverlay={(box) => (
          <>
            {styleBarShown ? (
              <BoardStyleBar board={board} picked={picked} box={box} narrow={narrow} areaWidth={size.w} setSelection={setSelection} onAsk={styleCallbacks.onAsk} onTask={styleCallbacks.onTask} />
            ) : null}
            {live ? parts.map((p, i) => <span key={i}>{p.overlay?.(box)}</span>) : null}
          </>
        )}
        {...canvasParts}
      />
      {live ? parts.map((p, i) => (p.overCanvas ? <div key={i} className="board-slot">{p.overCanvas}</div> : null)) : null}
      <ReactionFloats floats={reactions.floats} viewport={viewport} />
      {chatAt ? <CursorChat board={board} at={chatAt} viewport={viewport} onClose={() => setChatAt(null)} /> : null}
      <EditorHeader
        name={name}
        boardsHref={boardsHref}
        writable={board.canWrite}
        narrow={narrow}
        me={me}
        peers={board.peers}
        followed={following.followed}
        onFace={following.toggle}
        onRename={rename}
        menu={<BoardMenu items={items} narrow={narrow} menu={menu} setMenu={setMenu} />}
      />
      <div className="board-history flex gap-half absolute bg-surface border-line rounded-lg pad-1" data-furniture="">
        <button type="button" className="board-icon-button" title="Undo (⌘Z)" aria-label="Undo" disabled={!board.history.undo || !board.canWrite} onClick={board.undo}>
          <Undo2 size={18} aria-hidden="true" />
        </button>
        <button type="button" className="board-icon-button" title="Redo (⇧⌘Z)" aria-label="Redo" disabled={!board.history.redo || !board.canWrite} onClick={board.redo}>
          <Redo2 size={18} aria-hidden="true" />
        </button>
      </div>
      <div className="board-top-centre stack items-center gap-1-5 absolute no-events" data-furniture="">
        {line ? <p className="board-status flush max-w-full bg-surface border-line rounded-pill truncate ink text-13" role="status">{line}</p> : null}
        {preview ? (
          <div className="board-banner row gap-2 max-w-full bg-surface rounded-pill text-13" role="status">
            <span className="truncate">The board as it was {versionMoment(preview.version.at)}</span>
            {board.canWrite ? <button type="button" className="board-text-button plain-button rounded-sm color-inherit underline semibold" onClick={putBack}>Put it back like this</button> : null}
            <button type="button" className="board-text-button plain-button rounded-sm color-inherit underline semibold" onClick={() => setPreview(null)}>Back to now</button>
          </div>
        ) : spot ? (
          <div className="board-banner row gap-2 max-w-full bg-surface rounded-pill text-13" role="status" style={{ borderColor: "var(--color-vor)" }}>
            <span className="truncate">Everyone is following you</span>
            <button type="button" className="board-text-button plain-button rounded-sm color-inherit underline semibold" onClick={() => setSpot(false)}>Stop</button>
          </div>
        ) : followedPeer ? (
          <div className="board-banner row gap-2 max-w-full bg-surface rounded-pill text-13 board-banner-follow text-white" role="status" style={{ background: personColour(followedPeer.user.id, followedPeer.user.agent) }}>
            <span className="truncate">{followedPeer.present ? `${firstName(followedPeer.user.name)} is presenting` : `Following ${firstName(followedPeer.user.name)}`}</span>
            <button type="button" className="board-text-button plain-button rounded-sm color-inherit underline semibold" onClick={following.stop}>Stop</button>
          </div>
        ) : null}
      </div>
      {showTools ? (
        <>
          <ToolBar tool={tool} penKind={penKind} writable={writable} narrow={narrow} offered={offered} choose={choose} />
          {writable ? <ToolOptions tool={tool} style={style} setStyle={setStyle} choose={choose} /> : null}
        </>
      ) : null}
      {presenting !== null ? <PresenterBar index={presenting} sections={sections} go={presentGo} /> : null}
      {!narrow ? (
        <ViewControls
          zoom={viewport.z}
          mapShown={mapShown}
          showMap={setMapShown}
          zoomBy={(f) => byHand(zoomAbout(viewport, f, size.w, size.h))}
          fit={() => {
            following.stop();
            fitAll();
          }}
          react={(e) => reactions.send(e, pointerPoint())}
        />
      ) : null}
      {!narrow && mapShown && presenting === null ? (
        <BoardMinimap
          objects={objects}
          changed={preview ? null : board.changed}
          previous={preview ? null : board.previous}
          view={viewRect(viewport, size.w, size.h)}
          onJump={(p) => byHand({ ...viewport, x: size.w / 2 - p.x * viewport.z, y: size.h / 2 - p.y * viewport.z })}
        />
      ) : null}
      {emptyStart ? (
        <button type="button" className="board-empty-start font-inherit pointer absolute rounded-pill bg-vor text-white semibold" data-furniture="" onClick={emptyStart}>
          Start from a template
        </button>
      ) : null}
      {panelBody ? (
        <aside className="board-side-panel stack absolute bg-surface border-line rounded-lg" aria-label={panelBody.title} data-furniture="">
          <header className="row between border-bottom-line">
            <h2>{panelBody.title}</h2>
            <button type="button" className="board-icon-button" aria-label="Close" title="Close" onClick={() => setPanel(null)}>
              <X size={18} aria-hidden="true" />
            </button>
          </header>
          <div className="grow min-h-0 scroll-y pad-3-4">{panelBody.body}</div>
        </aside>
      ) : null}
      {parts.map((p, i) => (p.dialogs ? <span key={i}>{p.dialogs}</span> : null))}
      {shortcuts ? <ShortcutsDialog onClose={() => setShortcuts(false)} /> : null}
    </div>
  );
}
