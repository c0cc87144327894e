// Test page for the chat caches in a real browser: the real cache worker and
// its clients against the stand-in, and the background sync on a clock the
// test moves by hand. The test signs in and hands over the ID token.
import { installManualClock } from "../src/app/api/testSupport.js";
import { backgroundMessageSync, cacheWorker, conversationCache, conversationSync, MESSAGE_DB } from "../src/chat/cache/index.js";

type Clock = ReturnType<typeof installManualClock>;
let clock: Clock | null = null;
let engine: ReturnType<typeof backgroundMessageSync> | null = null;

/** Who the page works for: the sign-in uid keys the rows, the person id names the account's messages. */
interface Session {
  base: string;
  token: string;
  uid: string;
  person: string;
}

function countRows(account: string, cid: string): Promise<number> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(MESSAGE_DB);
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const db = request.result;
      const top = Number.MAX_SAFE_INTEGER;
      const count = db
        .transaction("messages")
        .objectStore("messages")
        .index("conversation_seq")
        .count(IDBKeyRange.bound([account, cid, -top], [account, cid, top]));
      count.onsuccess = () => {
        db.close();
        resolve(count.result);
      };
      count.onerror = () => reject(count.error);
    };
  });
}

const page = (s: Session, cid: string) => conversationSync.page(s.uid, cid, s.base, s.token, s.person);

const harness = {
  countRows,
  read: (account: string, cid: string) => conversationCache.read(account, cid),
  page,
  async syncAll(s: Session, cid: string) {
    const results = [];
    for (let i = 0; i < 20; i++) {
      const result = await page(s, cid);
      results.push(result);
      if (!result || !("more" in result) || !result.more) break;
    }
    return results;
  },
  /** Starts a sync step whose request the stand-in holds; the test ends the worker once the request arrived. */
  startHeld(s: Session, cid: string) {
    const pending = page(s, cid);
    Object.assign(window, { heldStep: pending });
  },
  waiting: () => cacheWorker().waiting,
  endWorker: () => cacheWorker().fail(),
  held: () => (window as unknown as { heldStep: Promise<unknown> }).heldStep,
  startBackground(s: Session, project: string) {
    clock = installManualClock(Date.now());
    const delivered = (conversation: string, seq: number) =>
      fetch(`${s.base}/api/v1/conversations/${encodeURIComponent(conversation)}/delivered`, {
        method: "POST",
        headers: { Authorization: "Bearer " + s.token, "Content-Type": "application/json" },
        body: JSON.stringify({ seq }),
      });
    engine = backgroundMessageSync(s.uid, s.person, [{ id: project, key: project, scopes: ["all"] }], delivered, {
      token: async () => s.token,
      base: s.base,
      dropOutbox: async () => undefined,
    });
  },
  /** Moves the engine's clock in steps of a second, letting each step's work finish. */
  async advance(seconds: number) {
    for (let i = 0; i < seconds; i++) {
      clock!.advance(1_000);
      await engine!.run();
      await new Promise((r) => setTimeout(r, 5));
    }
  },
  stopBackground() {
    engine?.stop();
    clock?.restore();
    engine = null;
    clock = null;
  },
};

Object.assign(window, { chatHarness: harness });
document.body.insertAdjacentHTML("beforeend", '<p id="ready">ready</p>');
