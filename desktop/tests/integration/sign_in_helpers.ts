// Browser sign-in from the test's side: starting the long-lived command, reading the
// address the shell sends to "main", and posting the browser page's answer back.
import { existsSync, readFileSync } from "node:fs";
import { request } from "node:http";
import { join } from "node:path";
import type { Driver } from "./driver";

const root = new URL("../../..", import.meta.url).pathname;

// The web app origin the shell was built with: web/.env, then .env.local, then the environment.
export function webOrigin(): string {
  let value = "";
  for (const f of ["web/.env", "web/.env.local"]) {
    const file = join(root, f);
    if (!existsSync(file)) continue;
    for (const line of readFileSync(file, "utf8").split("\n"))
      if (line.startsWith("VITE_WEB_APP_ORIGIN=")) value = line.slice("VITE_WEB_APP_ORIGIN=".length).trim();
  }
  return process.env.VITE_WEB_APP_ORIGIN || value;
}

export interface Outcome {
  tag: string;
  ok?: unknown;
  err?: unknown;
}

let nextTag = 1;

// Starts browser_sign_in in a window; its answer arrives later through outcome().
export async function startSignIn(driver: Driver, label: string, args: object = {}): Promise<string> {
  const tag = `sign-in-${nextTag++}`;
  await driver.call(label, "invoke_later", { cmd: "browser_sign_in", args, tag });
  return tag;
}

export async function outcome(driver: Driver, tag: string, timeoutMs = 30000): Promise<Outcome> {
  const find = () => driver.events.find((e) => e.event === "invoke-outcome" && (e.payload as Outcome).tag === tag);
  await driver.waitFor(() => find() !== undefined, `the answer of ${tag}`, timeoutMs);
  return find()!.payload as Outcome;
}

export const addresses = (driver: Driver) => driver.events.filter((e) => e.event === "desktop-sign-in-url");

// The next address event after the first `count`, checked to have been sent to "main".
export async function nextAddress(driver: Driver, count: number): Promise<string> {
  await driver.waitFor(() => addresses(driver).length > count, "the sign-in address", 15000);
  const e = addresses(driver)[count];
  if (e.label !== "main") throw new Error("the address went to " + e.label);
  return e.payload as string;
}

export interface Answer {
  status: number;
  body: string;
}

// What the browser page posts: a form to the callback address, from the web app origin.
export function postAnswer(address: string, fields: Record<string, string>, origin = webOrigin()): Promise<Answer> {
  const query = new URL(address).searchParams;
  const callback = new URL(query.get("callback")!);
  const body = new URLSearchParams({ ...fields, state: query.get("state")! }).toString();
  return new Promise((resolve, reject) => {
    const req = request(
      {
        host: callback.hostname,
        port: Number(callback.port),
        path: callback.pathname,
        method: "POST",
        headers: { Origin: origin, "Content-Type": "application/x-www-form-urlencoded", "Content-Length": Buffer.byteLength(body) },
      },
      (res) => {
        let text = "";
        res.on("data", (d) => (text += d));
        res.on("end", () => resolve({ status: res.statusCode ?? 0, body: text }));
      },
    );
    req.on("error", reject);
    req.end(body);
  });
}

export const account = {
  uid: "uid-ada",
  email: "ada@example.test",
  link: "https://auth.example.test/__/auth/action?mode=signIn&oobCode=code-1&apiKey=k",
};
