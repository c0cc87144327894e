import { badRequest } from "../errors.js";
import type { Context, Route } from "../router.js";
import { object, optionalText } from "./input.js";

const HOST = /^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?(?:\.[a-z0-9](?:[a-z0-9-]*[a-z0-9])?)*$/i;

/** Where a person came from before signing up; the first record is the one kept. */
function recordSource({ db, person, body }: Context) {
  const input = object(body);
  const source = optionalText(input, "source", 200);
  const medium = optionalText(input, "medium", 200);
  const campaign = optionalText(input, "campaign", 200);
  const referrer = optionalText(input, "referrer", 253);
  const landing = optionalText(input, "landing", 2000);
  if (source === null && referrer === null) throw badRequest("An arrival has a source or a referrer.");
  if (referrer !== null && !HOST.test(referrer)) throw badRequest("referrer is a host name.");
  if (landing !== null && !landing.startsWith("/")) throw badRequest("landing is a path that begins with /.");
  db.prepare(`INSERT INTO arrivals (person_id, source, medium, campaign, referrer, landing, recorded_at)
    VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (person_id) DO NOTHING`)
    .run(person.id, source, medium, campaign, referrer, landing, new Date().toISOString());
  return {};
}

export const accountRoutes: Route[] = [
  { method: "POST", path: "/me/source", handler: recordSource },
  {
    method: "POST",
    path: "/me/sign-out",
    handler: ({ db, person }) => {
      db.prepare("INSERT INTO sign_outs (person_id, at) VALUES (?, ?)").run(person.id, new Date().toISOString());
      return {};
    },
  },
];
