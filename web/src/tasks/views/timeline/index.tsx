// The dated views (timeline, Gantt, calendar) with their styles, loaded on first use.
import { lazy, Suspense } from "react";
import { Spinner } from "../../../app/ui/index.js";

const views = {
  timeline: lazy(() => import("./TimelineView.js").then((m) => ({ default: m.TimelineView }))),
  gantt: lazy(() => import("./GanttView.js").then((m) => ({ default: m.GanttView }))),
  calendar: lazy(() => import("./CalendarView.js").then((m) => ({ default: m.CalendarView }))),
};

export type DatedViewName = keyof typeof views;

export function isDatedView(view: string): view is DatedViewName {
  return view in views;
}

export function DatedView({ view }: { view: DatedViewName }) {
  const View = views[view];
  return (
    <Suspense fallback={<div className="tasks-state stack items-center gap-3 quiet text-15"><Spinner label="Loading the view" /></div>}>
      <View />
    </Suspense>
  );
}
