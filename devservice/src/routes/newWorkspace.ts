// Starting a workspace: the starters, the new workspace itself and drafted descriptions.
import { canManage, standing, workspaceFor } from "../access.js";
import { badRequest, forbidden } from "../errors.js";
import type { Context, Route } from "../router.js";
import { workspaceFields } from "../views.js";
import { addLabels, addTasks, createWorkspace, WORKSPACE_COLOURS } from "../workspaces/lifecycle.js";
import { object } from "./input.js";

interface Starter {
  key: string; name: string; blurb: string; description: string; color: string;
  sections: string[]; labels: string[]; tasks: string[];
}

export const STARTERS: Starter[] = [
  {
    key: "product", name: "Product team", blurb: "Plan releases, track bugs and ship together.", color: "vor",
    description: "## What we build\n\nA short line about the product and who it is for.\n\n## How we work\n\n- Plans live in Tasks\n- Decisions go in chat",
    sections: ["Roadmap", "Bugs", "Releases"], labels: ["bug", "feature", "research"],
    tasks: ["Write the next release plan", "Sort the open bug reports", "Pick a date for the next release", "Invite the rest of the team"],
  },
  {
    key: "clients", name: "Client work", blurb: "One place per client: briefs, deliveries and invoices.", color: "mint",
    description: "## Our clients\n\nWho we work for and what we deliver.\n\n## Rules\n\n- Every delivery has a due date",
    sections: ["Briefs", "Deliveries", "Invoices"], labels: ["urgent", "waiting", "billed"],
    tasks: ["Add the first client brief", "Plan this month's deliveries", "Send the open invoices"],
  },
  {
    key: "study", name: "Study group", blurb: "Share notes, split the reading and prepare for exams.", color: "marmalade",
    description: "## Our group\n\nWhat we study together and when we meet.",
    sections: ["Reading", "Notes", "Exams"], labels: ["reading", "question"],
    tasks: ["Split this week's reading", "Collect the open questions", "Book the next session"],
  },
];

function starters() {
  return { body: { starters: STARTERS } };
}

function limitedText(input: Record<string, unknown>, name: string, max: number, fallback = ""): string {
  const value = input[name] ?? fallback;
  if (typeof value !== "string" || value.length > max) throw badRequest(`${name} is text of at most ${max} characters.`);
  return value;
}

function required(input: Record<string, unknown>, name: string, max: number, sentence: string, fallback?: string): string {
  const value = limitedText(input, name, max, fallback).trim();
  if (value === "") throw badRequest(sentence);
  return value;
}

export function workspaceLook(input: Record<string, unknown>) {
  const initials = limitedText(input, "initials", 3).trim().toUpperCase();
  const color = input.color ?? "marmalade";
  if (!(WORKSPACE_COLOURS as readonly unknown[]).includes(color)) throw badRequest(`color is one of ${WORKSPACE_COLOURS.join(", ")}.`);
  const visibility = input.visibility ?? "private";
  if (visibility !== "private" && visibility !== "public") throw badRequest('visibility is "private" or "public".');
  const discoverable = input.discoverable ?? false;
  if (typeof discoverable !== "boolean") throw badRequest("discoverable is true or false.");
  return {
    name: required(input, "name", 60, "Give the workspace a name of at most 60 characters."),
    mainSpaceName: required(input, "main_space_name", 60, "The first Space needs a name of at most 60 characters.", "Main"),
    initials: initials || null,
    color: color as string,
    visibility: visibility as "private" | "public",
    // Only a public workspace can be found in Discover.
    discoverable: visibility === "public" && discoverable,
  };
}

function create({ db, hub, person, body }: Context) {
  const input = object(body);
  const look = workspaceLook(input);
  const description = limitedText(input, "description", 20_000);
  if (input.invites !== undefined && (!Array.isArray(input.invites) || input.invites.length > 0)) {
    throw badRequest("invites is an empty list: people are invited once the workspace exists.");
  }
  const starter = input.starter === undefined || input.starter === null ? null : STARTERS.find((s) => s.key === input.starter);
  if (starter === undefined) throw badRequest("starter names one of the starters.");
  const id = db.transaction(() => {
    const made = createWorkspace(db, { ...look, description, ownerId: person.id });
    if (starter) {
      // The starter promises its labels, and quick add's "#bug" needs them to exist.
      addLabels(db, made, starter.labels);
      addTasks(db, made, null, starter.tasks, person.id);
    }
    return made;
  })();
  const w = db.prepare("SELECT * FROM workspaces WHERE id = ?").get(id) as Parameters<typeof workspaceFields>[0];
  // The person's other windows and devices list it too.
  hub.toPeople([person.id], { type: "project.changed", project_id: id });
  return { status: 201, body: { project: { ...workspaceFields(w), role: standing(db, person.id, w).role } } };
}

/** The stand-in has no language model: a draft is put together from what it was given. */
export function draftDescription(name: string, prompt: string, current: string): string {
  const title = name.trim() || "This workspace";
  const ask = prompt.trim();
  if (current.trim() !== "") {
    return `${current.trim()}\n\n## ${ask ? ask.charAt(0).toUpperCase() + ask.slice(1) : "How we work"}\n\n- Plans and tasks live in Tasks\n- Questions go to the team chat`;
  }
  return `## ${title}\n\n${ask ? ask.charAt(0).toUpperCase() + ask.slice(1) + "." : `${title} is where the team plans, talks and keeps its work.`}\n\n## How we work\n\n- Plans and tasks live in Tasks\n- Questions go to the team chat\n- Decisions are written down where everyone can find them`;
}

function draftInput(body: unknown) {
  const input = object(body);
  return {
    name: limitedText(input, "name", 60),
    prompt: limitedText(input, "prompt", 500),
    current: limitedText(input, "current", 20_000),
  };
}

function draftBefore({ body }: Context) {
  const d = draftInput(body);
  return { body: { description: draftDescription(d.name, d.prompt, d.current) } };
}

function draftFor({ db, person, params, body }: Context) {
  const s = workspaceFor(db, person.id, params.project!);
  if (!canManage(s.role)) throw forbidden("Only the workspace's owners and admins can write its description.");
  const d = draftInput(body);
  return { body: { description: draftDescription(d.name || s.workspace.name, d.prompt, d.current) } };
}

export const newWorkspaceRoutes: Route[] = [
  { method: "GET", path: "/starters", handler: starters },
  { method: "POST", path: "/projects", handler: create },
  { method: "POST", path: "/description/draft", handler: draftBefore },
  { method: "POST", path: "/projects/:project/description/draft", handler: draftFor },
];
