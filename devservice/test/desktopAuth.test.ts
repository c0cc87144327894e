import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { DevService } from "../src/service.js";
import { api, seedPerson, signIn, signUp, startTestService } from "./helpers.js";

let service: DevService;

beforeAll(async () => {
  service = await startTestService();
});
afterAll(() => service?.stop());

/** What the shell's client does with the answer: sign in with the link's code. */
async function signInWithLink(email: string, link: string): Promise<string> {
  const oobCode = new URL(link).searchParams.get("oobCode");
  const answer = await fetch(`${service.authEmulatorOrigin}/identitytoolkit.googleapis.com/v1/accounts:signInWithEmailLink?key=${service.webApiKey}`, {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ email, oobCode }),
  });
  const data = (await answer.json()) as { localId?: string; error?: { message: string } };
  if (!data.localId) throw new Error(`sign-in by link failed: ${data.error?.message}`);
  return data.localId;
}

describe("POST /auth/desktop", () => {
  it("answers uid, email and an https sign-in link that signs the same person in", async () => {
    const token = await signIn(service, "mina");
    const answer = await api(service, "/auth/desktop", { method: "POST", token });
    expect(answer.status).toBe(200);
    expect(Object.keys(answer.body)).toEqual(["uid", "email", "link"]);
    expect(answer.body.email).toBe(seedPerson("mina").email);
    const link = new URL(answer.body.link);
    // The shell takes only https links with mode=signIn and a code.
    expect(link.protocol).toBe("https:");
    expect(link.searchParams.get("mode")).toBe("signIn");
    expect(link.searchParams.get("oobCode")).not.toBe("");
    expect(link.searchParams.get("apiKey")).toBe(service.webApiKey);
    expect(await signInWithLink(answer.body.email, answer.body.link)).toBe(answer.body.uid);
  });

  it("gives a fresh link each time, each good once", async () => {
    const person = await signUp(service, "Desk Top");
    const first = await api(service, "/auth/desktop", { method: "POST", token: person.token });
    const second = await api(service, "/auth/desktop", { method: "POST", token: person.token });
    expect(first.body.uid).toBe(person.uid);
    expect(first.body.link).not.toBe(second.body.link);
    expect(await signInWithLink(person.email, second.body.link)).toBe(person.uid);
    await expect(signInWithLink(person.email, second.body.link)).rejects.toThrow(/failed/);
  });

  it("is only for the signed-in", async () => {
    const answer = await api(service, "/auth/desktop", { method: "POST" });
    expect(answer.status).toBe(401);
    expect(answer.body.code).toBe("signed_out");
  });
});
