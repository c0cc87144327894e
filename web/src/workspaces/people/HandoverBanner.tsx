import { useState } from "react";
import { apiDelete, apiPost } from "../../app/api/index.js";
import { useProjectList } from "../../app/workspaces/index.js";
import { Button, useToast } from "../../app/ui/index.js";
import { errorText } from "../errorText.js";
import type { WorkspaceView } from "../types.js";
import "./handover.css";

export interface Handover {
  to_me: boolean;
  from_name: string;
  to_name: string;
}

export const handoverOf = (view: WorkspaceView): Handover | null => (view.handover as Handover | undefined) ?? null;

/** Shown in the workspace while ownership is on offer. */
export function HandoverBanner({ view, reload }: { view: WorkspaceView; reload(): void }) {
  const toast = useToast();
  const { refresh } = useProjectList();
  const [busy, setBusy] = useState<string | null>(null);
  const offer = handoverOf(view);
  if (!offer) return null;
  const workspace = view.project.name;
  const base = `/projects/${encodeURIComponent(view.project.short_id)}/handover`;

  const act = async (which: string, call: () => Promise<unknown>, done: string) => {
    setBusy(which);
    try {
      await call();
      toast(done);
    } catch (failure) {
      toast(errorText(failure, "That did not work. Try again."));
    } finally {
      setBusy(null);
      reload();
      refresh();
    }
  };

  if (offer.to_me) {
    return (
      <div className="handover-banner row wrap between gap-3 rounded-lg pad-3-4 bg-agent-tint ink" role="status">
        <p className="flush text-14">
          {offer.from_name + " wants to hand " + workspace + " over to you." +
            " You would become the owner. If there is a paid plan, it stops renewing on their card and runs to the end of the month already paid. You can start your own."}
        </p>
        <div className="flex gap-2">
          <Button size="sm" loading={busy === "accept"} onClick={() => void act("accept", () => apiPost(base + "/accept"), "You now own " + workspace + ".")}>
            Accept ownership
          </Button>
          <Button size="sm" variant="secondary" loading={busy === "decline"} onClick={() => void act("decline", () => apiPost(base + "/decline"), "Offer declined.")}>
            Not now
          </Button>
        </div>
      </div>
    );
  }
  return (
    <div className="handover-banner row wrap between gap-3 rounded-lg pad-3-4 bg-agent-tint ink" role="status">
      <p className="flush text-14">{"Ownership has been offered to " + offer.to_name + ". Nothing changes until they accept."}</p>
      {view.role === "owner" ? (
        <div className="flex gap-2">
          <Button size="sm" variant="secondary" loading={busy === "withdraw"} onClick={() => void act("withdraw", () => apiDelete(base), "Offer withdrawn.")}>
            Withdraw the offer
          </Button>
        </div>
      ) : null}
    </div>
  );
}
