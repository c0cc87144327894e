import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installManualClock } from "../api/testSupport.js";
import { WorkerClient, WorkerGone, type WorkerLike } from "./client.js";

interface Ask {
  id: number;
  say?: string;
  uncloneable?: boolean;
}
type Answer = { id: number; echo: string } | { note: string };

/** A worker that answers only when told to, and can fail the ways a real one does. */
class FakeWorker implements WorkerLike<Ask, Answer> {
  onmessage: ((event: MessageEvent<Answer>) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  onmessageerror: ((event: MessageEvent) => void) | null = null;
  received: Ask[] = [];
  terminated = false;

  postMessage(message: Ask): void {
    if (message.uncloneable) throw new DOMException("could not be cloned", "DataCloneError");
    this.received.push(message);
  }
  terminate(): void {
    this.terminated = true;
  }
  answer(id: number): void {
    this.send({ id, echo: this.received.find((r) => r.id === id)?.say ?? "" });
  }
  send(data: Answer): void {
    this.onmessage?.({ data } as MessageEvent<Answer>);
  }
}

const outcome = (promise: Promise<Answer>) =>
  promise.then(
    (answer) => ("echo" in answer ? answer.echo : "note"),
    (error: unknown) => (error instanceof WorkerGone ? "gone:" + error.reason : "other"),
  );

describe("the worker client of the kit", () => {
  let workers: FakeWorker[];
  let notes: Answer[];
  let client: WorkerClient<Ask, Answer>;
  let clock: ReturnType<typeof installManualClock>;
  beforeEach(() => {
    clock = installManualClock();
    workers = [];
    notes = [];
    client = new WorkerClient<Ask, Answer>(
      () => {
        const worker = new FakeWorker();
        workers.push(worker);
        return worker;
      },
      (answer) => ("id" in answer ? answer.id : undefined),
      (note) => notes.push(note),
    );
  });
  afterEach(() => clock.restore());

  it("fails only the request that could not be posted; the worker and the others go on", async () => {
    const first = outcome(client.request((id) => ({ id, say: "one" })));
    const bad = outcome(client.request((id) => ({ id, uncloneable: true })));
    const third = outcome(client.request((id) => ({ id, say: "three" })));
    workers[0]!.answer(1);
    workers[0]!.answer(3);
    expect(await Promise.all([first, bad, third])).toEqual(["one", "gone:post", "three"]);
    expect(workers).toHaveLength(1);
    expect(workers[0]!.terminated).toBe(false);
  });

  it.each([
    ["an error event", (w: FakeWorker) => w.onerror?.(new Event("error"))],
    ["an answer that cannot be read", (w: FakeWorker) => w.onmessageerror?.(new MessageEvent("messageerror"))],
  ])("after %s fails everything pending and starts afresh; the old worker's late answers are dropped", async (_, breakIt) => {
    const pending = [outcome(client.request((id) => ({ id, say: "a" }))), outcome(client.request((id) => ({ id, say: "b" })))];
    const old = workers[0]!;
    breakIt(old);
    expect(await Promise.all(pending)).toEqual(["gone:failed", "gone:failed"]);
    expect(old.terminated).toBe(true);

    const next = outcome(client.request((id) => ({ id, say: "c" })));
    expect(workers).toHaveLength(2);
    old.send({ id: 3, echo: "stale" });
    expect(client.waiting).toBe(1);
    workers[1]!.answer(3);
    expect(await next).toBe("c");
  });

  it("times a request out only when given a limit, and passes on what the worker says unasked", async () => {
    const limited = outcome(client.request((id) => ({ id, say: "x" }), 1_000));
    const unlimited = outcome(client.request((id) => ({ id, say: "y" })));
    clock.advance(60_000);
    expect(await limited).toBe("gone:timeout");
    workers[0]!.send({ note: "changed" });
    expect(notes).toEqual([{ note: "changed" }]);
    workers[0]!.answer(2);
    expect(await unlimited).toBe("y");
  });
});
