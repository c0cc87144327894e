import { clock } from "../api/clock.js";
import { Button, Dialog } from "../ui/index.js";
import { requestFeedback } from "./feedback.js";
import { canRetrySync, retrySync, syncRetryOutcome, type AccountSyncProgress, type SyncIncident } from "./progress.js";
import {
  detailsIntro,
  detailsStatus,
  domainLabels,
  domainStateText,
  queueText,
  reportedDomains,
} from "./texts.js";

export interface SyncDetailsDialogProps {
  account: string;
  progress: AccountSyncProgress;
  incident: SyncIncident;
  online: boolean;
  connected: boolean;
  queued: number;
  onClose: () => void;
}

export function SyncDetailsDialog({ account, progress, incident, online, connected, queued, onClose }: SyncDetailsDialogProps) {
  const canRetry = canRetrySync(account, online);
  const report = () => {
    const domains = reportedDomains(progress, incident);
    requestFeedback({
      account,
      syncIncident: {
        id: incident.id,
        captured_at: new Date(clock().now()).toISOString(),
        domains,
        retry: syncRetryOutcome(incident, domains),
      },
    });
    onClose();
  };
  const retrying = incident.retrying.length > 0;

  return (
    <Dialog
      title="Sync details"
      onClose={onClose}
      actions={
        <>
          <Button variant="secondary" onClick={onClose}>
            Close
          </Button>
          <Button variant="secondary" onClick={report}>
            Report this sync issue
          </Button>
          {incident.recovered ? null : (
            <Button disabled={!canRetry} onClick={() => retrySync(account, online)}>
              {retrying ? "Retrying…" : "Retry sync"}
            </Button>
          )}
        </>
      }
    >
      <p>{detailsIntro(incident, online && connected)}</p>
      <dl className="sync-details-rows grid">
        {incident.domains.map((domain) => (
          <div key={domain} style={{ display: "contents" }}>
            <dt>{domainLabels[domain]}</dt>
            <dd>{domainStateText(progress, incident, domain)}</dd>
          </div>
        ))}
      </dl>
      {queued > 0 ? <p>{queueText(queued) + " for sending."}</p> : null}
      <p role="status">{detailsStatus(incident, online, canRetry)}</p>
    </Dialog>
  );
}
