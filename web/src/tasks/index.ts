// Tasks and time tracking: the task cache and its sync, the task list every
// task screen reads, the task page with its views, and the timer and time page.
export {
  registerTaskEngine,
  SIGNED_OUT_REASON,
  TASK_DB,
  TASKS_CLEARED_EVENT,
  TASKS_STORED_EVENT,
  taskStore,
  taskSyncScheduler,
  type TasksClearedDetail,
  type TasksStoredDetail,
} from "./cache/index.js";
export { TaskListProvider, TasksProvider, useTasks, type TasksProviderProps, type TasksValue } from "./provider/TasksProvider.js";
export { useWorkspaceTaskList, type TaskListItem } from "./provider/useWorkspaceTaskList.js";
export {
  dueGroup, hasTaskFilters, matchesTaskFilters, positionBetween, readTaskFilters, sortTasks, taskRef, type TaskFilters,
} from "./filters.js";
export { isValidScope } from "./scope.js";
export type { CustomField, Label, Stage, Task, TaskListData, TaskPerson } from "./types.js";
export { TimerProvider, useTimer, type TimerValue } from "./time/TimerProvider.js";
export { TimerBar, TimerChip } from "./time/TimerChip.js";
export { TaskTimerButton } from "./time/TaskTimerButton.js";
export type { TimeEntry } from "./time/entries.js";

import { lazy } from "react";

/** The task and time pages, loaded on first use. */
export const LazyTasksPage = lazy(() => import("./page/TasksPage.js").then((m) => ({ default: m.TasksPage })));
export const LazyTimePage = lazy(() => import("./time/TimePage.js").then((m) => ({ default: m.TimePage })));
export const LazyQuickAddTaskDialog = lazy(() => import("./quick/QuickAddTaskDialog.js").then((m) => ({ default: m.QuickAddTaskDialog })));
export const LazyMyTasksPage = lazy(() => import("./mine/MyTasksPage.js").then((m) => ({ default: m.MyTasksPage })));
