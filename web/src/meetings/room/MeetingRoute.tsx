import { lazy, Suspense } from "react";
import { useParams } from "react-router";
import { Spinner } from "../../app/ui/index.js";

// The meeting page and its call room load on first use.
const MeetingPage = lazy(() => import("./MeetingPage.js").then((m) => ({ default: m.MeetingPage })));

export function MeetingRoute() {
  const { mid = "" } = useParams();
  // One page per meeting: moving from one meeting to another starts the page afresh.
  return (
    <Suspense fallback={<Spinner />}>
      <MeetingPage key={mid} />
    </Suspense>
  );
}
