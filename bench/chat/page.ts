// Runs inside Chromium: fills the real cache worker's store and times how
// long a cached conversation takes to open once it is out of memory.
import { cacheWorker, conversationCache, forgetThread } from "../../web/src/chat/cache/index.js";
import { thread } from "../../web/src/chat/cache/testSupport.js";

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

async function fill(account: string, cid: string, count: number): Promise<void> {
  // In slices, as sync pages would arrive; one huge message would not.
  for (let from = 1; from <= count; from += 500) {
    const slice = thread(cid, Math.min(500, count - from + 1), from);
    await cacheWorker().ask({ op: "write", account, cid, messages: slice, hasMore: false });
  }
}

async function timeOpen(account: string, cid: string, runs: number): Promise<number> {
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    forgetThread(account, cid);
    const started = performance.now();
    const entry = await conversationCache.read(account, cid);
    times.push(performance.now() - started);
    if (entry?.messages.length !== 100) throw new Error(`expected 100 messages, got ${entry?.messages.length}`);
  }
  return median(times);
}

async function rewrite(account: string, cid: string): Promise<number> {
  const entry = (await cacheWorker().ask<{ messages: never[] }>({ op: "read", account, cid }))!;
  const result = await cacheWorker().ask<{ written: number }>({ op: "write", account, cid, messages: entry.messages, hasMore: true });
  return result?.written ?? -1;
}

async function run(runs: number) {
  const account = "bench-" + crypto.randomUUID();
  await fill(account, "small", 100);
  await fill(account, "large", 10_000);
  // One untimed open each warms the worker and the database.
  await timeOpen(account, "small", 1);
  await timeOpen(account, "large", 1);
  const small = await timeOpen(account, "small", runs);
  const large = await timeOpen(account, "large", runs);
  const rewrittenSmall = await rewrite(account, "small");
  const rewrittenLarge = await rewrite(account, "large");
  await conversationCache.clearAccount(account);
  return { small, large, rewrittenSmall, rewrittenLarge };
}

Object.assign(window, { chatBench: run });
document.title = "ready";
