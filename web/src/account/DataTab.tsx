import { useState } from "react";
import { Link, useNavigate } from "react-router";
import { ApiError, apiPost, downloadFromApi } from "../app/api/index.js";
import { useAuth } from "../app/accounts/index.js";
import { SettingsCard } from "../app/settings/index.js";
import { Button, Dialog, useToast } from "../app/ui/index.js";
import { errorText } from "./errorText.js";

interface OwnedWorkspace {
  id: string;
  short_id: string;
  name: string;
}

const SUPPORT = (import.meta.env.VITE_SUPPORT_EMAIL as string | undefined) || "support@vorpin.io";

/** The workspaces a refusal to close lists, when it is that refusal. */
export function ownedWorkspaces(failure: unknown): OwnedWorkspace[] | null {
  if (!(failure instanceof ApiError) || failure.code !== "owns_projects") return null;
  const list = (failure.data as { projects?: unknown }).projects;
  return Array.isArray(list)
    ? list.filter((p): p is OwnedWorkspace => !!p && typeof (p as OwnedWorkspace).short_id === "string" && typeof (p as OwnedWorkspace).name === "string")
    : [];
}

export function DataTab() {
  const { signOut } = useAuth();
  const toast = useToast();
  const navigate = useNavigate();
  const [exporting, setExporting] = useState(false);
  const [asking, setAsking] = useState(false);
  const [closing, setClosing] = useState(false);
  const [refusal, setRefusal] = useState<{ message: string; owned: OwnedWorkspace[] } | null>(null);

  const download = async () => {
    setExporting(true);
    try {
      await downloadFromApi("/me/export", "vorpin-my-data.json");
    } catch (failure) {
      toast(failure instanceof Error && failure.message ? failure.message : "That export could not be made. Try again.");
    } finally {
      setExporting(false);
    }
  };

  const close = async () => {
    setClosing(true);
    setRefusal(null);
    try {
      await apiPost("/me/close", { confirm: true });
      await signOut().catch(() => false);
      navigate("/", { replace: true });
    } catch (failure) {
      const owned = ownedWorkspaces(failure);
      setRefusal({ message: errorText(failure, "Something went wrong. Try again."), owned: owned ?? [] });
      setAsking(false);
    } finally {
      setClosing(false);
    }
  };

  return (
    <>
      <SettingsCard
        title="Get a copy of your data"
        intro="A file with your profile, the workspaces you are on, your messages, files you uploaded, tasks and time you logged, your agents and the last four characters of your AI keys. It does not include other people's content."
      >
        <div className="form-actions is-start">
          <Button variant="secondary" onClick={() => void download()} loading={exporting}>
            Download my data
          </Button>
        </div>
        <p className="quiet-note">
          {"Change your name under Profile. To correct your time zone or anything else we keep, write to "}
          <a href={"mailto:" + SUPPORT}>{SUPPORT}</a>.
        </p>
      </SettingsCard>
      <SettingsCard title="Close my account" danger>
        <p>
          This erases your name, email and picture from Vorpin, takes you off every workspace and deletes your AI keys. Messages you wrote stay in their
          workspaces under the name "Former member". It cannot be undone. You can still make a new account later.
        </p>
        <p className="quiet-note">If you own a workspace, hand it to someone else or delete it first.</p>
        {refusal ? (
          <div className="form-error" role="alert">
            <p>{refusal.message}</p>
            {refusal.owned.length > 0 ? (
              <ul className="owned-list">
                {refusal.owned.map((w) => (
                  <li key={w.id}>
                    <Link to={`/p/${encodeURIComponent(w.short_id)}/people`}>{w.name}</Link>
                    {" · hand over on its Team page, or delete in its settings"}
                  </li>
                ))}
              </ul>
            ) : null}
          </div>
        ) : null}
        <div className="form-actions is-start">
          <Button onClick={() => setAsking(true)}>Close my account</Button>
        </div>
      </SettingsCard>
      {asking ? (
        <Dialog alert
          title="Close your account?"
          compact
          onClose={() => setAsking(false)}
          actions={
            <>
              <Button variant="secondary" onClick={() => setAsking(false)}>
                Keep my account
              </Button>
              <Button onClick={() => void close()} loading={closing}>
                Close it for good
              </Button>
            </>
          }
        >
          <p>Your details are erased now and this cannot be undone.</p>
        </Dialog>
      ) : null}
    </>
  );
}
