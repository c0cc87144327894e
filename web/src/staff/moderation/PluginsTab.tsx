import { useId, useState } from "react";
import { useApiData } from "../../app/api/index.js";
import { Button, Dialog, Spinner, useToast } from "../../app/ui/index.js";
import { staffApi } from "../api.js";
import { changeError, LoadError } from "../pieces.js";

const price = (cents: number) => (cents === 0 ? "free" : "$" + (cents / 100).toFixed(2));

export function PluginsTab() {
  const list = useApiData(() => staffApi.plugins(), []);
  const [open, setOpen] = useState<string | null>(null);
  const plugins = list.data?.plugins;
  return (
    <section className="staff-section grid min-w-0">
      <p className="staff-note flush bg-subtle rounded-sm text-13">Read all of it before you approve. A plugin brings instructions for agents and addresses of servers they will call, in other people's workspaces.</p>
      <LoadError error={list.error} />
      {!plugins ? (list.error ? null : <Spinner label="Loading" />) : plugins.length === 0 ? <p className="staff-quiet quiet text-13">Nothing is waiting.</p> : (
        <ul className="bare-list staff-cards grid">
          {plugins.map((p) => (
            <li key={p.id} className="staff-card grid gap-1-5 bg-surface border-line rounded-lg">
              <p><strong>{p.name}</strong> {"v" + p.version}</p>
              <p className="staff-quiet quiet text-13">{"by " + p.publisher_name + " · " + price(p.price_cents) + " · " + p.skills + " skills, " + p.servers + " tool servers, " + p.connectors + " connectors"}</p>
              <Button size="sm" variant="secondary" onClick={() => setOpen(p.id)}>Review</Button>
            </li>
          ))}
        </ul>
      )}
      {open ? <PluginReview id={open} onClose={() => setOpen(null)} onDone={list.reload} /> : null}
    </section>
  );
}

function PluginReview({ id, onClose, onDone }: { id: string; onClose(): void; onDone(): void }) {
  const detail = useApiData(() => staffApi.plugin(id), [id]);
  const [note, setNote] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const toast = useToast();
  const noteId = useId();
  const p = detail.data?.plugin;
  const decide = async (decision: "approve" | "reject") => {
    setBusy(true);
    setError(null);
    try {
      await staffApi.review(id, decision, note.trim());
      toast(decision === "approve" ? "Approved and listed." : "Sent back with your note.");
      onDone();
      onClose();
    } catch (e) {
      setError(changeError(e, "That did not work."));
      setBusy(false);
    }
  };
  return (
    <Dialog
      title={p ? p.name : "Plugin"}
      onClose={onClose}
      actions={
        <>
          <Button variant="secondary" onClick={onClose}>Close</Button>
          <Button variant="secondary" disabled={busy || !p} onClick={() => void decide("reject")}>Send back</Button>
          <Button disabled={busy || !p} onClick={() => void decide("approve")}>Approve</Button>
        </>
      }
    >
      <LoadError error={detail.error} />
      {!p ? (detail.error ? null : <Spinner label="Loading" />) : (
        <div className="staff-plugin grid gap-2 scroll">
          <p>{"v" + p.version + " · " + price(p.price_cents)}</p>
          <p className="pre-wrap break-anywhere">{p.description}</p>
          {p.manifest.mcp_servers.map((s) => (
            <p key={s.name}><span className="pre-wrap break-anywhere">{"Tool server " + s.name + " at " + s.url + (s.needs_token ? " (asks for a token)" : "")}</span>{s.note ? <span className="staff-quiet quiet text-13 pre-wrap break-anywhere"> {s.note}</span> : null}</p>
          ))}
          {p.manifest.connectors.length ? <p>{"Connectors used: " + p.manifest.connectors.join(", ")}</p> : null}
          {p.manifest.skills.map((s) => (
            <section key={s.name} className="staff-skill">
              <h4>{s.name}</h4>
              <p className="staff-quiet quiet text-13 pre-wrap break-anywhere">{s.description}</p>
              <pre className="pre-wrap break-anywhere bg-subtle pad-2 scroll text-12">{s.body}</pre>
              {Object.entries(s.files).map(([path, text]) => (
                <details key={path}><summary>{path}</summary><pre className="pre-wrap break-anywhere bg-subtle pad-2 scroll text-12">{text}</pre></details>
              ))}
            </section>
          ))}
        </div>
      )}
      <div className="field">
        <label className="field-label" htmlFor={noteId}>A note to the publisher (needed to send it back)</label>
        <textarea id={noteId} className="field-input" rows={3} value={note} maxLength={2000} onChange={(e) => setNote(e.target.value)} />
      </div>
      {error ? <p className="staff-error text-vor text-13" role="alert">{error}</p> : null}
    </Dialog>
  );
}
