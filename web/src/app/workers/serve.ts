// The worker's side: each request posted to it is answered by one message.

/** What a worker's global scope offers; tests hand in their own. */
export interface WorkerScope<Request, Reply> {
  addEventListener(type: "message", listener: (event: MessageEvent<Request>) => void): void;
  postMessage(message: Reply): void;
}

/** Answers every request with what `answer` makes of it; `answer` handles its own failures. */
export function serveRequests<Request, Reply>(
  answer: (request: Request) => Promise<Reply>,
  scope: WorkerScope<Request, Reply> = self as unknown as WorkerScope<Request, Reply>,
): void {
  scope.addEventListener("message", (event) => {
    void answer(event.data).then((reply) => scope.postMessage(reply));
  });
}
