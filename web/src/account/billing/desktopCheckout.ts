// Opens a payment page: inside the shell in its own checkout window, whose end
// the shell reports by event; in a browser by leaving for it.
import { tabSession } from "../../app/api/index.js";
import { call } from "../../app/bridge/commands.js";
import { listen } from "../../app/bridge/ipc.js";
import { isDesktopShell } from "../../app/desktop/index.js";

export type CheckoutKind = "billing" | "credits";
export type CheckoutResult = "returned" | "closed" | "account-changed";

export interface CheckoutDeps {
  shell: boolean;
  navigate(url: string): void;
  uid(): string | null;
  open(args: { id: string; project: string; kind: CheckoutKind; url: string }): Promise<unknown>;
  onClosed(handler: (payload: { id: string; returned: boolean }) => void): () => void;
}

const defaults: CheckoutDeps = {
  shell: isDesktopShell,
  navigate: (url) => window.location.assign(url),
  uid: () => tabSession().uid(),
  open: (args) => call("open_checkout", args),
  onClosed: (handler) => listen("desktop-checkout-closed", handler),
};

export async function desktopCheckout(
  url: string,
  project: string,
  kind: CheckoutKind,
  onOpened: () => void = () => {},
  deps: CheckoutDeps = defaults,
): Promise<CheckoutResult> {
  if (!deps.shell) {
    deps.navigate(url);
    return "closed";
  }
  const id = crypto.randomUUID();
  const uid = deps.uid();
  let settle!: (returned: boolean) => void;
  const ended = new Promise<boolean>((resolve) => (settle = resolve));
  // Only this checkout's event counts; others' windows report theirs to their own callers.
  const stop = deps.onClosed((payload) => {
    if (payload && payload.id === id) settle(payload.returned === true);
  });
  try {
    await deps.open({ id, project, kind, url });
    onOpened();
    const returned = await ended;
    const now = deps.uid();
    if (!uid || now !== uid) return "account-changed";
    return returned ? "returned" : "closed";
  } finally {
    stop();
  }
}
