// The client's own API module, loaded by the dev server into Chromium, calling
// the stand-in as a signed-in emulator user: what the browser really sends,
// across its CORS checks, and what the page makes of the answers.
import { createHash } from "node:crypto";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { control, deleteAccount, signUp, type EmulatorAccount, type ServiceContext } from "../src/app/api/serviceHarness";
import { startApiStack, type ApiStack } from "./apiStack";
import { launchChromium } from "./browser";

// Far from any machine's own zone, so the header is known to come from the page.
const PAGE_ZONE = "Pacific/Chatham";

interface Session {
  ready(): Promise<void>;
  uid(): string | null;
  getIdToken(forceRefresh?: boolean): Promise<string | null>;
  signOut(): Promise<void>;
}

// The part of the client's module the page uses.
interface ClientApi {
  apiOrigin: string;
  apiRequest(path: string): Promise<unknown>;
  ApiError: abstract new (...args: never[]) => Error;
  noAccount: Session;
  registerAccountSessions(sessions: { tab(): Session; slot(slot: number): Session }): () => void;
}

interface PageState {
  api: ClientApi;
  signOuts: number;
}

type Outcome =
  | { answer: Record<string, unknown> }
  | { error: { apiError: boolean; status: unknown; code: unknown } };

let stack: ApiStack;
let service: ServiceContext;
let browser: Browser;
const contexts: BrowserContext[] = [];

beforeAll(async () => {
  stack = await startApiStack();
  service = { ...stack.service, seedPeople: [] };
  browser = await launchChromium();
});

beforeEach(async () => {
  await Promise.all(contexts.splice(0).map((c) => c.close()));
  await control.clear(service);
});

afterAll(async () => {
  await Promise.all(contexts.splice(0).map((c) => c.close()));
  await browser?.close();
  await stack?.stop();
});

function fingerprint(token: string): string {
  return "Bearer sha256:" + createHash("sha256").update(token).digest("hex").slice(0, 16);
}

function tokenEmail(token: string): string {
  const claims = JSON.parse(Buffer.from(token.split(".")[1]!, "base64url").toString("utf8")) as { email: string };
  return claims.email;
}

// A page of the dev server with only the API module loaded (the app itself
// would register its own sign-in), signed in as `account`.
async function clientPage(origin: string, account: EmulatorAccount): Promise<Page> {
  const context = await browser.newContext({ timezoneId: PAGE_ZONE });
  contexts.push(context);
  const page = await context.newPage();
  await page.route(/\/src\/main\.tsx(?:\?.*)?$/, (route) => route.abort());
  await page.goto(origin + "/");
  // While requests are intercepted, Playwright answers CORS preflights itself.
  await page.unrouteAll({ behavior: "wait" });
  // Passed as text: the test's own transform would rewrite an import() in a function.
  await page.evaluate(`import("/src/app/api/index.ts").then((api) => { window.clientState = { api, signOuts: 0 }; })`);
  await page.evaluate(
    ({ uid, token }) => {
      const state = (window as unknown as { clientState: PageState }).clientState;
      let signedIn = true;
      const session: Session = {
        ready: () => Promise.resolve(),
        uid: () => (signedIn ? uid : null),
        getIdToken: () => Promise.resolve(signedIn ? token : null),
        signOut: () => {
          state.signOuts++;
          signedIn = false;
          return Promise.resolve();
        },
      };
      state.api.registerAccountSessions({ tab: () => session, slot: () => state.api.noAccount });
    },
    { uid: account.uid, token: account.idToken },
  );
  return page;
}

function callFromPage(page: Page, path: string): Promise<Outcome> {
  return page.evaluate(async (path) => {
    const { api } = (window as unknown as { clientState: PageState }).clientState;
    try {
      return { answer: (await api.apiRequest(path)) as Record<string, unknown> };
    } catch (e) {
      const fields = e as { status?: unknown; code?: unknown };
      return { error: { apiError: e instanceof api.ApiError, status: fields.status, code: fields.code } };
    }
  }, path);
}

const pageState = (page: Page) =>
  page.evaluate(() => {
    const { api, signOuts } = (window as unknown as { clientState: PageState }).clientState;
    return { apiOrigin: api.apiOrigin, signOuts, zone: Intl.DateTimeFormat().resolvedOptions().timeZone };
  });

describe("the API client in the browser", () => {
  it("calls the stand-in as the signed-in user, from the page's origin and zone", async () => {
    const account = await signUp(service);
    const page = await clientPage(stack.webOrigin, account);
    expect(await pageState(page)).toEqual({ apiOrigin: stack.service.apiOrigin, signOuts: 0, zone: PAGE_ZONE });

    const outcome = await callFromPage(page, "/me");
    expect(outcome).toMatchObject({ answer: { email: tokenEmail(account.idToken), time_zone: PAGE_ZONE } });
    const me = (outcome as { answer: { id: string } }).answer;

    const logged = await control.requests(service, "/api/v1/me");
    const calls = logged.filter((r) => r.method === "GET");
    expect(calls).toHaveLength(1);
    expect(calls[0]).toMatchObject({ status: 200, time_zone: PAGE_ZONE, person_id: me.id });
    expect(calls[0]!.headers).toMatchObject({ authorization: fingerprint(account.idToken), origin: stack.webOrigin });
    // The bearer header makes the browser ask first, and the stand-in lets this origin in.
    expect(logged.filter((r) => r.method === "OPTIONS").map((r) => [r.status, r.headers.origin])).toEqual([
      [204, stack.webOrigin],
    ]);
  });

  it("signs the tab out once the user is gone from the emulator", async () => {
    const account = await signUp(service);
    const page = await clientPage(stack.webOrigin, account);
    expect(await callFromPage(page, "/me")).toMatchObject({ answer: { email: tokenEmail(account.idToken) } });

    await deleteAccount(service, account);
    expect(await callFromPage(page, "/me")).toEqual({ error: { apiError: true, status: 401, code: "signed_out" } });
    expect((await pageState(page)).signOuts).toBe(1);
    const calls = (await control.requests(service, "/api/v1/me")).filter((r) => r.method === "GET");
    expect(calls.map((r) => [r.status, r.headers.authorization])).toEqual([
      [200, fingerprint(account.idToken)],
      [401, fingerprint(account.idToken)],
    ]);
  });

  it("gets no answer from an origin the stand-in does not allow", async () => {
    const account = await signUp(service);
    const page = await clientPage(stack.refusedOrigin, account);
    expect(await callFromPage(page, "/me")).toEqual({ error: { apiError: true, status: 0, code: "offline" } });
    expect((await pageState(page)).signOuts).toBe(0);
    // The refused preflight kept the call itself from being sent.
    const logged = await control.requests(service, "/api/v1/me");
    expect(logged.map((r) => [r.method, r.status, r.headers.origin])).toEqual([
      ["OPTIONS", 403, stack.refusedOrigin],
    ]);
  });
});
