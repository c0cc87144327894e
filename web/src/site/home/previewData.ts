// The product preview's sample workspace: made-up content, marked as such on the page.

export type PreviewView = "Overview" | "Chat" | "Tasks";
export type PreviewSpaceKey = "main" | "launch" | "build";

export interface PreviewSpace {
  key: PreviewSpaceKey;
  name: string;
  color: string;
  purpose: string;
  overviewTitle: string;
  task: { title: string; who: string; due: string; stage: string };
  note: { who: string; text: string };
  reply: string;
}

export const PREVIEW_WORKSPACE = "The next big thing";
export const PREVIEW_AGENT = "RizOre";
export const PREVIEW_VIEWS: PreviewView[] = ["Overview", "Chat", "Tasks"];

export const PREVIEW_SPACES: PreviewSpace[] = [
  {
    key: "main",
    name: "Main",
    color: "#d42a62",
    purpose: "The whole team, on the same page.",
    overviewTitle: "This week at a glance",
    task: { title: "Share the launch plan with everyone", who: "Amara", due: "Friday", stage: "Doing" },
    note: { who: "Amara", text: "Launch plan is in Files. Shout if anything looks off before Friday." },
    reply: "I read it through: two dates clash with the beta. I’ve marked both and suggested a fix.",
  },
  {
    key: "launch",
    name: "Launch studio",
    color: "#4b3fd6",
    purpose: "Campaign, website and the launch-day run sheet.",
    overviewTitle: "Launch in 12 days",
    task: { title: "Write the launch-day e-mail", who: "Jonas", due: "Tomorrow", stage: "Review" },
    note: { who: "Jonas", text: "Draft of the launch e-mail is up. Can someone tighten the opening?" },
    reply: "Here is a shorter opening, and a subject line that tested well last time. Want me to add it to the task?",
  },
  {
    key: "build",
    name: "Build lab",
    color: "#0b7a54",
    purpose: "Engineering: the beta, bugs and the release checklist.",
    overviewTitle: "Beta 3 is on track",
    task: { title: "Fix the sign-in loop on tablets", who: "Priya", due: "Today", stage: "Doing" },
    note: { who: "Priya", text: "Found it: the tablet build keeps an old token. Patch coming this afternoon." },
    reply: "I’ve linked the three reports that match and drafted a test for the token refresh.",
  },
];

/** The autoplay's cycle of (Space, view) steps. */
export const PREVIEW_CYCLE: [PreviewSpaceKey, PreviewView][] = [
  ["launch", "Chat"],
  ["launch", "Tasks"],
  ["build", "Tasks"],
  ["build", "Overview"],
  ["main", "Chat"],
];

export const AUTOPLAY_STEP_MS = 5_600;
export const THINKING_MS = 1_400;

/** The step after (space, view); a hand-picked pair not in the cycle starts it again. */
export function nextStep(space: PreviewSpaceKey, view: PreviewView): [PreviewSpaceKey, PreviewView] {
  const at = PREVIEW_CYCLE.findIndex(([s, v]) => s === space && v === view);
  return PREVIEW_CYCLE[(at + 1) % PREVIEW_CYCLE.length]!;
}
