// Browser sign-in from end to end: the product shell with its real client asks
// for a sign-in, the desktop's browser (Debian's Chromium, handed the address by
// a URL handler of the test's own XDG folders) signs in on the web client and
// approves, and the shell's client finishes the sign-in with the link it got back.
import { beforeAll, describe, expect, it } from "vitest";
import { until } from "../../../test-support/until";
import { useDesktop } from "./fixture";
import { approveInBrowser, openShellSignIn, pressContinue, startSignInStack, WEB, type SignInStack } from "./shell_sign_in";

const desktop = useDesktop({ windowManager: true });
let stack: SignInStack;

beforeAll(async () => {
  stack = await startSignInStack(desktop);
}, 240_000);

describe("browser sign-in from the shell's sign-in page", () => {
  it("signs the shell in through the system browser and shows the hidden main window", { timeout: 240_000 }, async () => {
    const { app, watcher, onDisplay } = stack;
    const mainVisible = async () => (await onDisplay("xdotool", ["search", "--onlyvisible", "--name", "^Vorpin$"])).trim() !== "";
    await openShellSignIn(app);
    // What the shell answers the client, exactly as it arrives.
    await app.evalIn(
      "main",
      `const plain = window.fetch;
       window.__credentialsText = null;
       window.fetch = async (input, init) => {
         const answer = await plain(input, init);
         if (String(input).endsWith("/browser_sign_in")) answer.clone().text().then((t) => (window.__credentialsText = t));
         return answer;
       };
       return true;`,
    );

    await until("the tray", async () => watcher.items.length > 0);
    await onDisplay("wmctrl", ["-c", "Vorpin"]);
    await until("the main window to hide", async () => !(await mainVisible()));

    const address = await pressContinue(stack);
    const escaped = WEB.origin.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");
    const shape = new RegExp(`^${escaped}/signin/desktop\\?callback=http%3A%2F%2F127\\.0\\.0\\.1%3A(\\d+)%2Fcallback&state=([0-9a-f]{64})&provider=github$`);
    const [, port, state] = shape.exec(address) ?? [];
    expect(port, address).toBeDefined();
    expect(state[12] + state[44]).toBe("44");

    await approveInBrowser(stack, address, {
      atProvider(page) {
        expect(new URL(page.url()).searchParams.get("next")).toBe(`/signin/desktop?callback=${encodeURIComponent(`http://127.0.0.1:${port}/callback`)}&state=${state}`);
      },
      reported(reports) {
        expect(reports.map((r) => [r.method, Boolean(r.adding)])).toEqual([["github", true]]);
      },
      async beforeConfirm(page, email) {
        expect(new URL(page.url()).pathname).toBe("/signin/desktop");
        await page.getByText(`(${email}) in the desktop app on this computer.`).waitFor();
        expect(await app.evalIn("main", `return window.__credentialsText`)).toBeNull();
      },
      returned(page) {
        expect(page.url()).toBe(`http://127.0.0.1:${port}/callback`);
      },
    });

    const text = await app.waitIn<string>("main", `return window.__credentialsText`, "the shell's answer to the client");
    const credentials = JSON.parse(text) as Record<string, string>;
    expect(Object.keys(credentials)).toEqual(["uid", "email", "link"]);
    expect(credentials.email).toMatch(/^desk-.*@vorpin\.test$/);
    const link = new URL(credentials.link);
    expect(link.protocol).toBe("https:");
    expect(link.searchParams.get("mode")).toBe("signIn");

    // The client signed in with that link as the approved person and left the sign-in page.
    await app.waitIn(
      "main",
      `return localStorage.getItem("vorpin.session") === ${JSON.stringify(credentials.uid)} && location.pathname !== "/signin"`,
      "the shell's client to finish the sign-in",
    );
    await until("the main window to be shown", mainVisible);

    // Nothing of the return reaches the shell's output or log.
    const output = app.output();
    for (const secret of [state, credentials.link, link.searchParams.get("oobCode")!, `127.0.0.1:${port}/callback`]) {
      expect(output).not.toContain(secret);
    }
  });
});
