// Test page for the account slots in a real browser: the sign-in state of the
// tab with a line that says who is signed in, and a handle to sign in the way
// the sign-in page would.
import { signInWithEmailAndPassword } from "firebase/auth";
import { createRoot } from "react-dom/client";
import { AuthProvider, markExpectedSwitch, tabAuth, useAuth } from "../src/app/accounts/index.js";
import { ToastProvider } from "../src/app/ui/toast.js";

function Status() {
  const { state } = useAuth();
  return <p id="status">{state.status === "signedIn" ? "signedIn " + state.me.email : state.status}</p>;
}

const harness = {
  async signIn(email: string, password: string, expected: boolean) {
    if (expected) markExpectedSwitch();
    await signInWithEmailAndPassword(tabAuth(), email, password);
  },
};

Object.assign(window, { accountsHarness: harness });

const host = document.createElement("div");
document.body.append(host);
createRoot(host).render(
  <ToastProvider>
    <AuthProvider>
      <Status />
    </AuthProvider>
  </ToastProvider>,
);
