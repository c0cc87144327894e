import { Check } from "lucide-react";
import "./setup.css";

const STEPS = ["Workspace", "Agent", "Team"];

/** Where the person is in setting up: finished steps ticked, the current one marked. */
export function StepList({ current }: { current: 1 | 2 | 3 }) {
  return (
    <ol className="bare-list step-list flex wrap quiet text-14" aria-label="Setting up">
      {STEPS.map((label, i) => {
        const n = i + 1;
        const state = n < current ? "is-done" : n === current ? "is-current" : "";
        return (
          <li key={label} className={"step row " + state} aria-current={n === current ? "step" : undefined}>
            <span className="step-mark rounded-full text-12 semibold" aria-hidden>
              {n < current ? <Check size={14} /> : n}
            </span>
            {label}
            {n < current ? <span className="visually-hidden"> (done)</span> : null}
          </li>
        );
      })}
    </ol>
  );
}
