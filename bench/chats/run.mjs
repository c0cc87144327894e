#!/usr/bin/env node
// Chats page benchmark in Debian's Chromium, against the real chat cache worker:
// the time to the first rows of a 500-chat workspace from the device snapshot
// against from the network (the list served over loopback HTTP). Prints figures only.
// usage: node bench/chats/run.mjs [--runs N]
import { writeFileSync } from "node:fs";
import path from "node:path";
import { benchRuns, ms, openBenchPage } from "../lib/page_bench.mjs";

const runs = benchRuns(9);
const prepare = (outDir) => {
  // The list the network path loads: the same 500 chats the page makes.
  const now = Date.now();
  writeFileSync(path.join(outDir, "chats.json"), JSON.stringify({
    conversations: Array.from({ length: 500 }, (_, i) => ({
      id: `c-${i}`, kind: i === 0 ? "project" : i % 3 === 0 ? "direct" : "group", name: `Chat ${i}`, other_name: `Person ${i}`,
      project_id: "p", sub_project_id: null, unread: i % 7, last_at: new Date(now - i * 60_000).toISOString(), last_body: `Last message in chat ${i}`,
      last_author: "Someone Else", last_deleted: false, is_call: false, member_count: 4, created_at: new Date(now - 86_400_000).toISOString(),
    })),
    calls: { total: 0, unread: 0, unread_chats: 0 },
  }));
};
const { page, close } = await openBenchPage("chats", { production: true, prepare });
try {
  const r = await page.evaluate((n) => window.chatsBench(n), runs);
  console.log(`chats: first rows of 500 chats from the device snapshot  ${ms(r.cached)} (median of ${runs})`);
  console.log(`chats: first rows of 500 chats from the network          ${ms(r.network)} (median of ${runs}; loopback, no service work)`);
} finally {
  await close();
}
