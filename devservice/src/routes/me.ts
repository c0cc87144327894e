import { badRequest } from "../errors.js";
import type { Person } from "../identity.js";
import type { Context, Route } from "../router.js";

export function meView(p: Person) {
  return {
    id: p.id,
    email: p.email,
    name: p.name,
    avatar_url: p.avatar_url,
    bubble_color: p.bubble_color,
    work_style: p.work_style,
    task_reminders: p.task_reminders === 1,
    tips_emails: p.tips_emails === 1,
    product_news: p.product_news === null ? null : p.product_news === 1,
    product_news_choice_pending: p.product_news === null,
    time_zone: p.time_zone,
    created_at: p.created_at,
  };
}

const BUBBLE_COLORS = ["vor", "mint", "marmalade", "grey", "white", "neutral"];
const WORK_STYLES = ["board", "list"];

function changeMe({ db, person, body }: Context) {
  if (!body || typeof body !== "object" || Array.isArray(body)) throw badRequest("Send the changes as a JSON object.");
  const input = body as Record<string, unknown>;
  const sets: string[] = [];
  const values: (string | number | null)[] = [];
  const set = (column: string, value: string | number | null) => {
    sets.push(`${column} = ?`);
    values.push(value);
  };
  if ("name" in input) {
    const name = typeof input.name === "string" ? input.name.trim().replace(/\s+/g, " ") : "";
    if (name === "" || [...name].length > 40) throw badRequest("A name has 1 to 40 characters.");
    set("name", name);
  }
  if ("bubble_color" in input) {
    if (input.bubble_color !== null && !BUBBLE_COLORS.includes(input.bubble_color as string)) {
      throw badRequest("That bubble colour is not one of the choices.");
    }
    set("bubble_color", input.bubble_color as string | null);
  }
  if ("work_style" in input) {
    if (!WORK_STYLES.includes(input.work_style as string)) throw badRequest('A work style is "board" or "list".');
    set("work_style", input.work_style as string);
  }
  for (const flag of ["task_reminders", "tips_emails", "product_news"] as const) {
    if (!(flag in input)) continue;
    if (typeof input[flag] !== "boolean") throw badRequest(`${flag} is true or false.`);
    set(flag, input[flag] ? 1 : 0);
  }
  if (sets.length === 0) throw badRequest("Nothing to change.");
  db.prepare(`UPDATE people SET ${sets.join(", ")} WHERE id = ?`).run(...values, person.id);
  return { body: meView(db.prepare("SELECT * FROM people WHERE id = ?").get(person.id) as Person) };
}

export const meRoutes: Route[] = [
  { method: "GET", path: "/me", handler: ({ person }) => ({ body: meView(person) }) },
  { method: "PATCH", path: "/me", handler: changeMe },
];
