// Agents at work on the open board: one card per agent, replaced whole by each
// realtime report, and the thread of each ask kept in memory for replies.

export interface BoardAgentWork {
  agent_id: string;
  name: string;
  face: number;
  status: "working" | "done" | "error" | "stopped";
  title: string;
  rows: { id: string; text: string }[];
  message: string;
}

export interface ThreadItem {
  from: string;
  text: string;
}

export interface AskThread {
  sel: string[];
  items: ThreadItem[];
}

export interface AskBody {
  agent_id: string;
  selection: string[];
  instruction: string;
  thread: ThreadItem[];
}

export const QUICK_ACTIONS: readonly [label: string, instruction: string][] = [
  ["Group by theme", "Group the selected notes by theme. Make a section for each theme with a short title, move each note into its section in a neat grid, and leave everything else alone."],
  ["Sum it up", "Read the selected things and add one note right next to them that sums them up in a few short lines."],
  ["Turn into tasks", "Turn each selected note into a real task with a clear title. Skip anything that is not a piece of work."],
  ["Tidy into a diagram", "Turn the selection into a clean diagram: neat shapes in a sensible layout instead of rough drawings and notes, connected with arrows tied to the shapes (from_id and to_id), labelled where it helps."],
  ["Make a flowchart", "Turn the selected steps into a flowchart: one shape per step in order, ellipses for start and end, diamonds for decisions with yes and no labels, arrows tied between the shapes with elbow routes. Put it next to the selection."],
  ["More ideas", "Read the selected notes and add five more ideas in the same spirit as new notes in a neat row right next to them."],
  ["What's missing", "Look at the selection and add notes for anything important that is missing, such as risks, open questions or steps, close to it."],
];

export const STARTERS = ["Draw a flowchart of ", "Make a mind map about ", "Brainstorm ideas for ", "Sum up this board in a few notes"] as const;

export const ASK_FAILED = "That did not work. Try again.";

/** A realtime report of an agent's work, for this board only; null for anything else. */
export function readAgentEvent(frame: Record<string, unknown>, boardId: string): BoardAgentWork | null {
  if (frame.type !== "board.agent" || frame.board_id !== boardId || typeof frame.agent_id !== "string") return null;
  const status = frame.status;
  if (status !== "working" && status !== "done" && status !== "error" && status !== "stopped") return null;
  const rows = Array.isArray(frame.rows)
    ? frame.rows.filter((r): r is { id: string; text: string } => !!r && typeof r === "object" && typeof r.id === "string" && typeof r.text === "string")
    : [];
  return {
    agent_id: frame.agent_id,
    name: typeof frame.name === "string" ? frame.name : "",
    face: typeof frame.face === "number" ? frame.face : 0,
    status,
    title: typeof frame.title === "string" ? frame.title : "",
    rows,
    message: typeof frame.message === "string" ? frame.message : "",
  };
}

/**
 * What one ask sends and the thread it leaves. A reply carries the earlier items and
 * the agent's last words, and keeps the selection of the first ask.
 */
export function nextAsk(
  agent: { id: string; name: string },
  instruction: string,
  picked: readonly string[],
  stored: AskThread | undefined,
  last: BoardAgentWork | undefined,
): { body: AskBody; thread: AskThread } {
  const reply = stored !== undefined;
  const thread = reply ? [...stored.items, ...(last?.message ? [{ from: agent.name, text: last.message }] : [])] : [];
  const selection = reply ? stored.sel : [...picked];
  return {
    body: { agent_id: agent.id, selection, instruction, thread },
    thread: { sel: selection, items: [...thread, { from: "you", text: instruction }] },
  };
}
