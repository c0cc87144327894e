// What the realtime provider does by itself while the tab's account is signed
// in: keeps the socket's workspace set fresh, runs the other accounts' sockets,
// raises desktop alerts and the away digest, pings activity and mounts the
// sync engines.
import { useEffect, useRef } from "react";
import { isDesktopShell, isMainWindow } from "../desktop/shell.js";
import { showDesktopAlert } from "../desktop/showDesktopAlert.js";
import { useProjectList } from "../workspaces/context.js";
import { useIncomingRing } from "../sound/index.js";
import { startActivityPing, type ActivityPingOptions } from "./activityPing.js";
import { currentPage, tabAlert } from "./alerts.js";
import { startAwayDigest, type AwayDigestOptions } from "./awayDigest.js";
import { RealtimeEngines, runsBackgroundWork, workspaceSignature } from "./engines.js";
import { OtherAccountRing } from "./OtherAccountRing.js";
import { useOtherAccountsRealtime, type OtherSocketsSetup } from "./otherAccountEvents.js";
import { useRealtime } from "./useRealtime.js";

export interface RealtimeAccount {
  uid: string;
  personId: string;
  email: string;
  name: string;
}

export interface RealtimeServicesProps {
  account: RealtimeAccount;
  /** For tests: the other accounts' list, sessions and socket connection. */
  others?: OtherSocketsSetup;
  digest?: AwayDigestOptions;
  ping?: Omit<ActivityPingOptions, "personId">;
}

function useWorkspaceRefresh(): void {
  const realtime = useRealtime();
  const { projects, loaded } = useProjectList();
  const signature = loaded ? workspaceSignature(projects) : null;
  const last = useRef<string | null>(null);
  useEffect(() => {
    if (signature === null) return;
    if (last.current === null) last.current = signature;
    // While the socket is not open, the set it will have is not known: it may have
    // been read when the connection began, before a change. So a change made then
    // is asked for once the socket opens (a refresh the service did not need costs
    // one read).
    if (!realtime.connected) return;
    if (last.current !== signature) realtime.send({ type: "refresh" });
    last.current = signature;
  }, [signature, realtime.connected, realtime.send]);
}

function useTabAlerts(personId: string): void {
  useRealtime((frame) => {
    if (frame.type !== "notification.created" || !isDesktopShell || !isMainWindow()) return;
    const plan = tabAlert(frame, currentPage());
    if (plan) void showDesktopAlert(plan.title, plan.body, plan.path, { accountId: personId, sound: plan.sound });
  });
}

export function RealtimeServices({ account, others, digest, ping }: RealtimeServicesProps) {
  const { projects } = useProjectList();
  const options = useRef({ digest, ping });
  options.current = { digest, ping };

  useWorkspaceRefresh();
  useTabAlerts(account.personId);
  const { rings, dismiss, isListed } = useOtherAccountsRealtime(account.uid, others);
  useIncomingRing(rings.length > 0 && runsBackgroundWork());

  useEffect(() => {
    if (!isDesktopShell || !isMainWindow()) return;
    return startAwayDigest(options.current.digest);
  }, [account.uid]);

  useEffect(
    () => startActivityPing({ shell: isDesktopShell, ...options.current.ping, personId: account.personId }),
    [account.personId],
  );

  return (
    <>
      {rings.map((ring) => (
        <OtherAccountRing key={ring.id} ring={ring} isListed={isListed} onClose={() => dismiss(ring)} />
      ))}
      <RealtimeEngines uid={account.uid} personId={account.personId} projects={projects} />
    </>
  );
}
