import { beforeAll, describe, expect, it } from "vitest";
import { until } from "../../../test-support/until";
import type { Driver, Shell } from "./driver";
import { useDesktop, type Watcher } from "./fixture";
import type { Recorder } from "./recorder";
import { account, addresses, nextAddress, outcome, postAnswer, startSignIn, webOrigin } from "./sign_in_helpers";

const desktop = useDesktop({ windowManager: true });
let watcher: Watcher;
let driver: Driver;
let recorder: Recorder;
let shell: Shell & { home: string };

const addressShape = (origin: string) =>
  new RegExp(
    "^" + origin.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&") +
      "/signin/desktop\\?callback=http%3A%2F%2F127\\.0\\.0\\.1%3A(\\d+)%2Fcallback&state=([0-9a-f]{64})&provider=github$",
  );

async function listenOnMain(d: Driver) {
  await d.call("main", "listen", { name: "desktop-sign-in-url" });
  await d.call("main", "listen", { name: "desktop-sign-in-browser-error" });
}

beforeAll(async () => {
  ({ driver, watcher, recorder, shell } = await desktop.startApp({ tray: true, recorder: true }));
  await listenOnMain(driver);
  await driver.invoke("main", "test_open_window", { label: "other" });
  await driver.page("other");
});

describe("browser_sign_in", () => {
  it("sends the address to main and the browser, holds the one slot, and frees it again after a cancel", async () => {
    const seen = addresses(driver).length;
    const opened = recorder.opened().length;
    const first = await startSignIn(driver, "other", { provider: "github" });
    const address = await nextAddress(driver, seen);
    const [, port, state] = address.match(addressShape(webOrigin())) ?? [];
    expect(port, address).toBeDefined();
    expect(state[12]).toBe("4");
    expect(state[44]).toBe("4");
    expect(await recorder.openedAfter(opened)).toEqual(["web " + address]);

    await expect(driver.invoke("other", "browser_sign_in", { provider: "google" })).rejects.toBe(
      "A sign-in is already waiting in your browser",
    );
    await expect(driver.invoke("main", "browser_sign_in", {})).rejects.toBe("A sign-in is already waiting in your browser");

    expect(await driver.invoke("main", "cancel_browser_sign_in")).toBeNull();
    expect(await driver.invoke("main", "cancel_browser_sign_in")).toBeNull();
    expect(await outcome(driver, first)).toEqual({ tag: first, err: "Sign-in cancelled" });

    // The next one starts at once, on a new port with a new state, and completes.
    const second = await startSignIn(driver, "main", { provider: "github" });
    const again = await nextAddress(driver, seen + 1);
    const [, port2, state2] = again.match(addressShape(webOrigin())) ?? [];
    expect(port2).not.toBe(port);
    expect(state2).not.toBe(state);
    expect((await postAnswer(again, account)).status).toBe(200);
    expect((await outcome(driver, second)).ok).toEqual(account);
    // The cancelled one's server is gone.
    await expect(postAnswer(address, account)).rejects.toThrow();

    for (const secret of [state, state2, port, port2].map(String))
      expect(shell.output()).not.toContain(secret);
  });

  it("refuses a provider that is not one of the exact names before anything starts", async () => {
    const seen = addresses(driver).length;
    for (const provider of ["GitHub", "Google", ""])
      await expect(driver.invoke("other", "browser_sign_in", { provider })).rejects.toBe("Invalid sign-in provider");
    expect(addresses(driver).length).toBe(seen);
  });

  it("answers the Credentials of a posted form in order and brings the hidden main window back", async () => {
    // Closing hides the main window only while the tray can bring it back.
    await driver.waitFor(() => watcher.items.length > 0, "the tray to register");
    await desktop.onDisplay("wmctrl", ["-c", "Vorpin"]);
    const visible = async () => (await driver.invoke<{ visible: boolean }>("other", "test_window", { label: "main" })).visible;
    await until("the main window to hide", async () => !(await visible()));

    const seen = addresses(driver).length;
    const tag = await startSignIn(driver, "other");
    const address = await nextAddress(driver, seen);
    expect(address).not.toContain("provider=");
    // A refused answer leaves the sign-in waiting.
    expect((await postAnswer(address, account, webOrigin() + "/")).status).toBe(403);
    const answer = await postAnswer(address, account);
    expect(answer.status).toBe(200);
    expect(answer.body).toContain("Return to Vorpin");
    const { ok } = await outcome(driver, tag);
    expect(Object.keys(ok as object)).toEqual(["uid", "email", "link"]);
    expect(ok).toEqual(account);
    await until("the main window to be shown", visible);
    expect(shell.output()).not.toContain(account.link);
  });
});

describe("browser_sign_in without a browser", () => {
  it("reports the browser error once, after the address, and a later answer still completes", async () => {
    const { driver: d, recorder: home } = await desktop.startApp({
      recorder: [
        { kind: "web", schemes: ["http", "https"], missing: true },
        { kind: "mail", schemes: ["mailto"] },
      ],
    });
    await listenOnMain(d);
    const tag = await startSignIn(d, "main", { provider: "apple" });
    const address = await nextAddress(d, 0);
    const errors = () => d.events.filter((e) => e.event === "desktop-sign-in-browser-error");
    await d.waitFor(() => errors().length > 0, "the browser error");
    const names = d.events.map((e) => e.event).filter((n) => n.startsWith("desktop-sign-in"));
    expect(names).toEqual(["desktop-sign-in-url", "desktop-sign-in-browser-error"]);
    expect(errors()[0]).toMatchObject({ label: "main", payload: null });

    expect((await postAnswer(address, account)).status).toBe(200);
    expect((await outcome(d, tag)).ok).toEqual(account);
    expect(errors()).toHaveLength(1);
    expect(home.opened()).toEqual([]);
  });
});
