import { useState } from "react";
import { Button, TextField, useToast } from "../../app/ui/index.js";
import { staffApi } from "../api.js";
import { changeError, ConfirmDialog, REASON_MAX } from "../pieces.js";
import { workspaceShortId } from "../shortId.js";

const failed = (e: unknown) => changeError(e, "That did not work.");

export function ToolsTab() {
  return (
    <div className="staff-tools grid">
      <WorkspaceTool />
      <CloseTool />
      <PriceTool />
    </div>
  );
}

function WorkspaceTool() {
  const [address, setAddress] = useState("");
  const [reason, setReason] = useState("");
  const [busy, setBusy] = useState(false);
  const toast = useToast();
  const shortId = workspaceShortId(address);
  const run = async (method: "POST" | "DELETE", done: string) => {
    setBusy(true);
    try {
      await staffApi.change(method, "/projects/" + encodeURIComponent(shortId) + "/suspend", { reason: reason.trim() });
      toast(done);
      setReason("");
    } catch (e) {
      toast(failed(e));
    } finally {
      setBusy(false);
    }
  };
  const ready = shortId !== "" && reason.trim() !== "";
  return (
    <section className="panel settings-card" aria-label="Suspend or restore a workspace">
      <h2 className="panel-title">Suspend or restore a workspace</h2>
      <TextField label="Workspace address or short id" value={address} onChange={(e) => setAddress(e.target.value)} placeholder="https://vorpin.io/p/ab12cd34-name" />
      {address.trim() ? <p className="staff-quiet quiet text-13">{shortId ? "Short id: " + shortId : "That address names no workspace."}</p> : null}
      <TextField label="Why (kept in the log)" value={reason} maxLength={REASON_MAX} onChange={(e) => setReason(e.target.value)} />
      <div className="toolbar gap-2">
        <Button className="staff-danger" disabled={!ready || busy} onClick={() => void run("POST", "Suspended.")}>Suspend</Button>
        <Button variant="secondary" disabled={!ready || busy} onClick={() => void run("DELETE", "Restored.")}>Lift the suspension</Button>
      </div>
    </section>
  );
}

function CloseTool() {
  const [email, setEmail] = useState("");
  const [reason, setReason] = useState("");
  const [asking, setAsking] = useState(false);
  const toast = useToast();
  return (
    <section className="panel settings-card" aria-label="Close an account">
      <h2 className="panel-title">Close an account</h2>
      <p className="quiet-note">For breaking the rules. Their details are erased. A workspace they own goes to its longest-serving co-owner, or is deleted and erased after 30 days.</p>
      <TextField label="Their email" type="email" value={email} onChange={(e) => setEmail(e.target.value)} />
      <TextField label="Why (kept in the log)" value={reason} maxLength={REASON_MAX} onChange={(e) => setReason(e.target.value)} />
      <Button className="staff-danger" disabled={!email.trim() || !reason.trim()} onClick={() => setAsking(true)}>Close this account</Button>
      {asking ? (
        <ConfirmDialog
          title="Close this account?"
          text="This cannot be undone and is logged against your name."
          confirm="Close it"
          onClose={() => setAsking(false)}
          onConfirm={async () => {
            try {
              await staffApi.change("POST", "/accounts/close", { email: email.trim(), reason: reason.trim() });
            } catch (e) {
              throw new Error(failed(e));
            }
            toast("Closed.");
            setEmail("");
            setReason("");
          }}
        />
      ) : null}
    </section>
  );
}

function PriceTool() {
  const [plan, setPlan] = useState<"basic" | "pro">("basic");
  const [oldPrice, setOld] = useState("");
  const [newPrice, setNew] = useState("");
  const [day, setDay] = useState("");
  const [asking, setAsking] = useState(false);
  const toast = useToast();
  const ready = oldPrice.trim() && newPrice.trim() && day.trim();
  const label = plan === "pro" ? "Pro" : "Basic";
  return (
    <section className="panel settings-card" aria-label="Tell owners about a price rise">
      <h2 className="panel-title">Tell owners about a price rise</h2>
      <p className="quiet-note">The terms promise 30 days' notice, so the date must be at least 30 days away. This only sends the email. The price itself changes in the code and at Paystack on the day.</p>
      <div className="staff-switch inline-flex wrap gap-1 border-line rounded-pill" role="group" aria-label="Plan">
        <button className="pointer rounded-pill ink" type="button" aria-pressed={plan === "basic"} onClick={() => setPlan("basic")}>Basic</button>
        <button className="pointer rounded-pill ink" type="button" aria-pressed={plan === "pro"} onClick={() => setPlan("pro")}>Pro</button>
      </div>
      <TextField label="Old price, as shown (for example $10)" value={oldPrice} onChange={(e) => setOld(e.target.value)} />
      <TextField label="New price, as shown" value={newPrice} onChange={(e) => setNew(e.target.value)} />
      <TextField label="Takes effect on (year-month-day)" value={day} placeholder="2027-02-01" onChange={(e) => setDay(e.target.value)} />
      <Button disabled={!ready} onClick={() => setAsking(true)}>Send the notice</Button>
      {asking ? (
        <ConfirmDialog
          title="Send this to every owner on the plan?"
          text={"It goes to the owner of every workspace on " + label + " and is logged."}
          confirm="Send it"
          danger={false}
          onClose={() => setAsking(false)}
          onConfirm={async () => {
            let sent: number;
            try {
              sent = (await staffApi.priceChange({ plan, old_price: oldPrice.trim(), new_price: newPrice.trim(), effective_date: day.trim() })).sent;
            } catch (e) {
              throw new Error(failed(e));
            }
            toast("Notice sent to " + sent + (sent === 1 ? " owner." : " owners."));
          }}
        />
      ) : null}
    </section>
  );
}
