import { lazy, Suspense } from "react";
import { Spinner } from "../../app/ui/index.js";

// The meeting page and its call room load on first use.
const MeetingPage = lazy(() => import("./MeetingPage.js").then((m) => ({ default: m.MeetingPage })));

export function MeetingRoute() {
  return (
    <Suspense fallback={<Spinner />}>
      <MeetingPage />
    </Suspense>
  );
}
