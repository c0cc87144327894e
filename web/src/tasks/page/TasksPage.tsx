// The task page of a workspace (/p/:ref/tasks): everything it shows comes
// from the address, so a link reproduces the screen.
import { lazy, Suspense, useCallback, useEffect, useMemo, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { useAuth } from "../../app/accounts/index.js";
import { apiPatch } from "../../app/api/request.js";
import type { Me } from "../../app/accounts/index.js";
import { useProjectList } from "../../app/workspaces/index.js";
import { Button, Spinner, useToast } from "../../app/ui/index.js";
import { canManage, canWork, useProject, useQuickCreate } from "../../workspaces/index.js";
import { readTaskFilters } from "../filters.js";
import { TasksProvider, useTasks } from "../provider/TasksProvider.js";
import { BoardView } from "../views/BoardView.js";
import { ListView } from "../views/ListView.js";
import { NewTaskDialog } from "../detail/NewTaskDialog.js";
import { TaskPanel } from "../detail/TaskPanel.js";
import { SwimlanesView } from "../views/SwimlanesView.js";
import { DatedView, isDatedView } from "../views/timeline/index.js";
import { chooseView, isView, pageScope, storedView, storeView, taskSettings, viewKey, withQuery, type TaskView } from "./address.js";
import { ArchiveDialog } from "./ArchiveDialog.js";
import { DeletionRequests } from "./DeletionRequests.js";
import { MoreActions } from "./MoreActions.js";
import { FilterBar } from "./FilterBar.js";
import { SavedViews } from "./SavedViews.js";
import { StylePicker } from "./StylePicker.js";
import { ViewPicker } from "./ViewPicker.js";
import "../tasks.css";

// Heavy and seldom used: loaded when first opened.
const ImportDialog = lazy(() => import("../import/ImportDialog.js").then((m) => ({ default: m.ImportDialog })));
const TaskSettingsDialog = lazy(() => import("../settings/TaskSettingsDialog.js").then((m) => ({ default: m.TaskSettingsDialog })));

/** n=42 becomes task=<its id>, without a new history entry. */
function NumberToTask() {
  const { byNumber, loaded } = useTasks();
  const { pathname, search } = useLocation();
  const navigate = useNavigate();
  const n = new URLSearchParams(search).get("n");
  useEffect(() => {
    if (!loaded || !n || !/^\d+$/.test(n)) return;
    const found = byNumber(Number(n));
    if (found) navigate(pathname + withQuery(search, { n: null, task: found.id }), { replace: true });
  }, [loaded, n, byNumber, pathname, search, navigate]);
  return null;
}

const WorkloadView = lazy(() => import("../workload/WorkloadView.js").then((m) => ({ default: m.WorkloadView })));
const ReportsView = lazy(() => import("../reports/ReportsView.js").then((m) => ({ default: m.ReportsView })));

function ChosenView({ view }: { view: TaskView }) {
  if (view === "workload" || view === "reports") {
    return (
      <Suspense fallback={<div className="tasks-state stack items-center gap-3 quiet text-15"><Spinner label="Loading tasks" /></div>}>
        {view === "workload" ? <WorkloadView /> : <ReportsView />}
      </Suspense>
    );
  }
  if (view === "board") return <BoardView />;
  if (view === "swimlanes") return <SwimlanesView />;
  if (isDatedView(view)) return <DatedView view={view} />;
  return <ListView />;
}

export function TasksPage() {
  const { view: workspace } = useProject();
  const { state, setMe } = useAuth();
  const { projects } = useProjectList();
  const toast = useToast();
  const quick = useQuickCreate();
  const { pathname, search } = useLocation();
  const navigate = useNavigate();
  const me = state.status === "signedIn" ? state.me : null;
  const query = useMemo(() => new URLSearchParams(search), [search]);
  const project = workspace.project;
  const mainAccess = workspace.main_access !== false;
  const spaces = (projects.find((p) => p.id === project.id)?.sub_projects ?? []).map((s) => s.id);
  const scope = pageScope(query.get("scope"), mainAccess, spaces);
  const settings = taskSettings(workspace.task_settings);
  const style = me?.work_style === "board" || me?.work_style === "list" ? me.work_style : null;

  const key = me ? viewKey(me.id, project.id, scope) : "";
  const addressView = query.get("view");
  useEffect(() => {
    if (me && isView(addressView)) storeView(key, addressView);
  }, [me, addressView, key]);
  const view = chooseView(addressView, key ? storedView(key) : null, settings, style);

  const [picker, setPicker] = useState<"self" | "menu" | null>(null);
  const [answered, setAnswered] = useState(false);
  const [choosing, setChoosing] = useState(false);
  const [archiveOpen, setArchiveOpen] = useState(false);
  const [importOpen, setImportOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const shownPicker = picker ?? (!answered && style === null && settings.run_as === "own" ? "self" : null);

  const chooseStyle = async (next: "board" | "list") => {
    setChoosing(true);
    try {
      const person = await apiPatch<Me>("/me", { work_style: next });
      setMe(person);
      setAnswered(true);
      setPicker(null);
      if (key) storeView(key, next === "board" ? "board" : "list");
      navigate(pathname + withQuery(search, { view: next === "board" ? "board" : "list" }), { replace: true });
    } catch (error) {
      // The picker stays open; nothing is stored.
      toast(error instanceof Error && error.message ? error.message : "That didn't save. Try again.");
    } finally {
      setChoosing(false);
    }
  };

  // Filters are read again only when one of their keys changes.
  const q = query.get("q"), who = query.get("who"), label = query.get("label"), pri = query.get("pri"), when = query.get("when"), order = query.get("order");
  const filters = useMemo(() => readTaskFilters(new URLSearchParams(withQuery("", { q, who, label, pri, when, order }))), [q, who, label, pri, when, order]);

  const edit = useCallback(
    (id: string, stage?: string) => navigate(pathname + withQuery(window.location.search, { task: id, stage: stage ?? null, n: null })),
    [navigate, pathname],
  );
  const closeTask = () => navigate(pathname + withQuery(search, { task: null, stage: null }));
  const person = useMemo(() => (me ? { ...me } : { id: "" }), [me]);
  if (!me) return null;

  const works = canWork(workspace.role) && !project.read_only;
  const manages = canManage(workspace.role);
  const more = [
    ...(mainAccess && works ? [{ label: "Import tasks", run: () => setImportOpen(true) }] : []),
    ...(manages ? [{ label: "Task settings", run: () => setSettingsOpen(true) }] : []),
    ...(mainAccess ? [{ label: "Archived tasks", run: () => setArchiveOpen(true) }] : []),
  ];
  const openTask = query.get("task");
  return (
    <div className="tasks-page stack gap-3">
      <TasksProvider
        projectId={project.id}
        projectKey={project.short_id}
        me={person}
        isOwner={canManage(workspace.role)}
        edit={edit}
        scope={scope}
        filters={filters}
      >
        <NumberToTask />
        <div className="toolbar task-toolbar" role="toolbar" aria-label="Task toolbar">
          <ViewPicker view={view} style={style} onStyle={(s) => void chooseStyle(s)} onAskStyle={() => setPicker("menu")} />
          <FilterBar sort={view === "list" || view === "board" || view === "swimlanes"} />
          <MoreActions actions={more} />
          {works ? (
            <Button size="sm" title="Or press C" onClick={() => (quick.enabled ? quick.open() : edit("new"))}>
              New task
            </Button>
          ) : null}
        </div>
        <SavedViews personId={me.id} workspaceId={project.id} projectKey={project.short_id} scope={scope} role={workspace.role} />
        {manages ? <DeletionRequests /> : null}
        <ChosenView view={view} />
        {openTask === "new" && works ? <NewTaskDialog stageId={query.get("stage")} onClose={closeTask} /> : null}
        {archiveOpen ? <ArchiveDialog onClose={() => setArchiveOpen(false)} /> : null}
        <Suspense fallback={null}>
          {importOpen ? <ImportDialog onClose={() => setImportOpen(false)} /> : null}
          {settingsOpen ? <TaskSettingsDialog onClose={() => setSettingsOpen(false)} /> : null}
        </Suspense>
        {openTask && openTask !== "new" ? <TaskPanel key={openTask} taskId={openTask} works={works} onClose={closeTask} /> : null}
      </TasksProvider>
      {shownPicker ? (
        <StylePicker
          opened={shownPicker}
          busy={choosing}
          choose={(s) => void chooseStyle(s)}
          close={() => {
            setPicker(null);
            setAnswered(true);
          }}
        />
      ) : null}
    </div>
  );
}
