// A column of cards that draws only the ones in view.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useRef } from "react";
import type { Task } from "../types.js";
import { DraggableCard } from "./dnd.js";

export function VirtualCards({ tasks, compact = false, estimate = 120 }: { tasks: Task[]; compact?: boolean; estimate?: number }) {
  const scroller = useRef<HTMLDivElement>(null);
  const virtual = useVirtualizer({
    count: tasks.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => estimate,
    overscan: 4,
    gap: 8,
    getItemKey: (i) => tasks[i]!.id,
  });
  return (
    <div className="task-cards grow scroll-y" ref={scroller}>
      <div className="relative" style={{ height: virtual.getTotalSize() }}>
        {virtual.getVirtualItems().map((item) => (
          <div key={item.key} data-index={item.index} ref={virtual.measureElement} className="full-width absolute top-0 left-0" style={{ transform: `translateY(${item.start}px)` }}>
            <DraggableCard task={tasks[item.index]!} compact={compact} />
          </div>
        ))}
      </div>
    </div>
  );
}
