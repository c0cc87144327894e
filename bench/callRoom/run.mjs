#!/usr/bin/env node
// Call room benchmark in Debian's Chromium with fake devices: nine people's
// camera pictures on the stage; the time to lay the grid out, the frame time
// while it plays, and the main thread's longest task while people join and
// leave. Prints figures only.
// usage: node bench/callRoom/run.mjs [--runs N]
import { benchRuns, ms, openBenchPage } from "../lib/page_bench.mjs";

const runs = benchRuns(9);
const { page, close } = await openBenchPage("callRoom", {
  production: true,
  args: ["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream", "--autoplay-policy=no-user-gesture-required"],
});
try {
  await page.context().grantPermissions(["camera"]);
  const r = await page.evaluate((n) => window.callRoomBench(n), runs);
  console.log(`call room: grid of 9 laid out                  ${ms(r.layout)} (median of ${runs}; ${r.columns} columns)`);
  console.log(`call room: frame time with 9 pictures playing  ${ms(r.frameMedian)} median, ${ms(r.frameP95)} p95 (${r.painted} pictures painted)`);
  console.log(`call room: a person joining or leaving         ${ms(r.joinLeave)} (median of 16)`);
  console.log(`call room: longest main-thread task meanwhile  ${ms(r.longest)} (${r.longTasks} tasks over 50 ms)`);
} finally {
  await close();
}
