// The whole web client on Vite's dev server next to a stand-in, with the
// client's sign-in pointed at the stand-in's own sign-in emulator.
import { until } from "./browser";
import { startDevStack, type StandIn } from "./devStack";

export interface SignInStack {
  webOrigin: string;
  service: StandIn;
  stop(): Promise<void>;
}

export async function startSignInStack(): Promise<SignInStack> {
  const { webOrigin, service, stop } = await startDevStack({
    name: "sign-in stack",
    settings: (s, origin) => ({
      VITE_API_ORIGIN: s.apiOrigin,
      VITE_AUTH_EMULATOR: s.authEmulatorOrigin,
      VITE_FIREBASE_API_KEY: s.webApiKey,
      VITE_WEB_APP_ORIGIN: origin,
    }),
    optimizeDeps: { entries: ["src/main.tsx"] },
  });
  return { webOrigin, service, stop };
}

/** The newest sign-in link the stand-in mailed to `email`. */
export function mailedLink(stack: SignInStack, email: string): Promise<string> {
  return until("the sign-in mail", async () => {
    const answer = await fetch(`${stack.service.controlOrigin}/mail?to=${encodeURIComponent(email)}`);
    const { mail } = (await answer.json()) as { mail: { link: string }[] };
    return mail.at(-1)?.link;
  });
}
