// One upload queue per open conversation; a change of conversation or leaving ends it.
import { useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import { UploadQueue, type QueueDeps, type QueueItem } from "./queue.js";

export interface UploadQueueValue {
  queue: UploadQueue;
  items: readonly QueueItem[];
  busy: boolean;
  failed: boolean;
  ready: number;
}

export function useUploadQueue(conversationId: string, onProblem: (text: string) => void, deps?: Partial<QueueDeps>): UploadQueueValue {
  const problem = useRef(onProblem);
  problem.current = onProblem;
  const queue = useMemo(() => new UploadQueue(conversationId, (text) => problem.current(text), deps), [conversationId]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => () => queue.dispose(), [queue]);
  const items = useSyncExternalStore(queue.subscribe, queue.getSnapshot);
  return { queue, items, busy: queue.busy, failed: queue.failed, ready: queue.ready };
}
