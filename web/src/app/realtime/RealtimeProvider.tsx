// Runs the tab account's socket while it is signed in and shares it with the
// screens below, together with what the provider does by itself: other
// accounts' sockets, alerts, rings, the away digest and the activity ping.
import { useEffect, useMemo, useReducer, useState, type ReactNode } from "react";
import { useAuth } from "../accounts/AuthProvider.js";
import { RealtimeContext, type RealtimeValue } from "./context.js";
import { RealtimeServices, type RealtimeAccount } from "./RealtimeServices.js";
import { RealtimeSocket, type RealtimeSocketOptions } from "./socket.js";

export interface RealtimeSocketProviderProps {
  /** The signed-in user of the tab, or null while nobody is. */
  uid: string | null;
  /** For tests: where and how the socket connects. */
  options?: Omit<RealtimeSocketOptions, "onChange">;
  children?: ReactNode;
}

/** The provider around a known sign-in state. */
export function RealtimeSocketProvider({ uid, options, children }: RealtimeSocketProviderProps) {
  const [version, changed] = useReducer((n: number) => n + 1, 0);
  // One socket for the provider's life.
  const [socket] = useState(() => new RealtimeSocket({ ...options, onChange: changed }));

  useEffect(() => {
    if (uid === null) return;
    socket.start();
    return () => socket.stop();
  }, [socket, uid]);

  const subscribe = useMemo(() => socket.subscribe.bind(socket), [socket]);
  const send = useMemo(() => socket.send.bind(socket), [socket]);
  const value = useMemo<RealtimeValue>(
    () => ({ connected: socket.connected, onlineIn: (project) => socket.onlineIn(project), subscribe, send }),
    // `version` moves on every change of the socket's state.
    [socket, subscribe, send, version],
  );
  return <RealtimeContext.Provider value={value}>{children}</RealtimeContext.Provider>;
}

/** The tab account's realtime channel, following its sign-in. */
export function RealtimeProvider({ children }: { children?: ReactNode }) {
  const { state } = useAuth();
  const signedIn = state.status === "signedIn" ? state : null;
  const account = useMemo<RealtimeAccount | null>(
    () =>
      signedIn && {
        uid: signedIn.uid,
        personId: signedIn.me.id,
        email: signedIn.me.email ?? "",
        name: signedIn.me.name ?? "",
      },
    [signedIn?.uid, signedIn?.me.id, signedIn?.me.email, signedIn?.me.name],
  );
  return (
    <RealtimeSocketProvider uid={account?.uid ?? null}>
      {account ? <RealtimeServices key={account.uid} account={account} /> : null}
      {children}
    </RealtimeSocketProvider>
  );
}
