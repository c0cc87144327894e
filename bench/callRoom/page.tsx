// The call room's stage with nine people, each a fake camera's picture: the
// time to lay the grid out, the frame time while it plays, and the longest
// task of the main thread while people join and leave.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import type { CallPerson } from "../../web/src/meetings/call/callMedia";
import { noExtras } from "../../web/src/meetings/call/extras";
import { StageView } from "../../web/src/meetings/room/stage/StageView";
import "../../web/src/meetings/room/call.css";

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] ?? 0;
const p95 = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.95)] ?? 0;
const frame = () => new Promise<number>((r) => requestAnimationFrame(r));

let setPeople: (p: CallPerson[]) => void = () => undefined;
const extras = { ...noExtras(), myHand: false };
function Stage() {
  const [people, set] = useState<CallPerson[]>([]);
  setPeople = set;
  return (
    <div className="call-stage" style={{ height: "100%", boxSizing: "border-box" }}>
      <StageView title="Bench" people={people} live connecting={false} voice={false} layout="grid" pinned={null} onPin={() => undefined}
        lastSpeaker={null} fill={false} onFill={() => undefined} extras={extras} dial={null} callTime={null} wide />
    </div>
  );
}
createRoot(document.getElementById("root")!).render(<Stage />);

async function people(n: number): Promise<CallPerson[]> {
  const out: CallPerson[] = [];
  for (let i = 0; i < n; i++) {
    const stream = await navigator.mediaDevices.getUserMedia({ video: { width: 640, height: 360 } });
    out.push({
      identity: `p${i}~d`, name: `Person ${i + 1}`, avatar: null, isLocal: i === 0, speaks: true, micOn: i % 2 === 0,
      camera: stream.getVideoTracks()[0]!, screen: null, speaking: false, quality: "good",
    });
  }
  return out;
}

async function bench(runs: number) {
  const nine = await people(9);
  const layout: number[] = [];
  for (let i = 0; i < runs; i++) {
    flushSync(() => setPeople([]));
    await frame();
    const t0 = performance.now();
    flushSync(() => setPeople(nine));
    // Laid out once every tile has its place.
    document.querySelectorAll(".call-tile").forEach((t) => t.getBoundingClientRect());
    layout.push(performance.now() - t0);
    await frame();
  }
  // Frames while the nine pictures play.
  await new Promise((r) => setTimeout(r, 1000));
  const gaps: number[] = [];
  let last = await frame();
  const until = last + 5000;
  while (last < until) {
    const now = await frame();
    gaps.push(now - last);
    last = now;
  }
  // People leave and come back, one a half second, watching the main thread.
  const tasks: number[] = [];
  const observer = new PerformanceObserver((list) => list.getEntries().forEach((e) => tasks.push(e.duration)));
  observer.observe({ type: "longtask", buffered: false });
  const joinLeave: number[] = [];
  for (let i = 0; i < 16; i++) {
    const shown = i % 2 === 0 ? nine.filter((_, k) => k !== 1 + (i % 8)) : nine;
    const t0 = performance.now();
    flushSync(() => setPeople(shown));
    document.querySelectorAll(".call-tile").forEach((t) => t.getBoundingClientRect());
    joinLeave.push(performance.now() - t0);
    await new Promise((r) => setTimeout(r, 500));
  }
  observer.disconnect();
  const painted = [...document.querySelectorAll("video")].filter((v) => v.videoWidth > 0).length;
  return {
    layout: median(layout), frameMedian: median(gaps), frameP95: p95(gaps), joinLeave: median(joinLeave),
    longest: tasks.length ? Math.max(...tasks) : 0, longTasks: tasks.length, painted, columns: document.querySelector<HTMLElement>(".call-grid")?.dataset.columns,
  };
}

(window as unknown as { callRoomBench: typeof bench }).callRoomBench = bench;
document.title = "ready";
