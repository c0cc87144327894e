// The real client with one addition for tests: a password sign-in of the tab's
// account through the stack's own emulator, instead of the e-mail link.
import { signInWithEmailAndPassword } from "firebase/auth";
import { markExpectedSwitch, tabAuth } from "../src/app/accounts/index.js";

Object.assign(window, {
  testAccounts: {
    async signIn(email: string, password: string) {
      markExpectedSwitch();
      await signInWithEmailAndPassword(tabAuth(), email, password);
    },
  },
});
// A query of its own, so that the test route lets this one through.
// @ts-expect-error: the same module as ../src/main.tsx, under another address.
await import("../src/main.tsx?entry");
