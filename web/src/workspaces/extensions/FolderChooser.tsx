import { useState } from "react";
import { apiPut, apiRequest, useApiData } from "../../app/api/index.js";
import { Button, Dialog, Spinner, useToast } from "../../app/ui/index.js";
import { errorText } from "../errorText.js";
import type { Connector } from "./types.js";

interface Place {
  drive_id: string;
  item_id: string;
  name: string;
}

/** "Choose the workspace's folder": walk the places of a OneDrive or SharePoint sign-in and keep one. */
export function FolderChooser({ connector, onClose, onChosen }: { connector: Connector; onClose(): void; onChosen(): void }) {
  const toast = useToast();
  const [path, setPath] = useState<Place[]>([]);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const here = path.at(-1) ?? null;
  const id = encodeURIComponent(connector.id);
  const { data, error } = useApiData(
    () =>
      apiRequest<{ places: Place[] }>(
        `/connectors/${id}/places` + (here ? `?drive=${encodeURIComponent(here.drive_id)}&item=${encodeURIComponent(here.item_id)}` : ""),
      ),
    [id, here?.drive_id, here?.item_id],
  );

  const use = async () => {
    if (!here) return;
    setBusy(true);
    setFailure(null);
    try {
      await apiPut(`/connectors/${id}/folder`, { drive_id: here.drive_id, item_id: here.item_id, label: path[0]!.name });
      toast("The workspace can now see \u201c" + here.name + "\u201d.");
      onChosen();
    } catch (e) {
      setFailure(errorText(e, "That did not save. Try again."));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog
      title="Choose the workspace's folder"
      onClose={onClose}
      actions={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button disabled={!here} loading={busy} onClick={() => void use()}>
            {here ? "Use \u201c" + here.name + "\u201d" : "Use this folder"}
          </Button>
        </>
      }
    >
      <p>The workspace, and its agents, will only see inside the folder you choose.</p>
      <nav aria-label="Where you are" className="folder-trail break-anywhere">
        <button type="button" className="folder-crumb plain-button unpadded ink underline" onClick={() => setPath([])} aria-current={path.length === 0 ? "page" : undefined}>
          All places
        </button>
        {path.map((p, i) => (
          <span key={p.item_id}>
            {" / "}
            <button type="button" className="folder-crumb plain-button unpadded ink underline" onClick={() => setPath(path.slice(0, i + 1))} aria-current={i === path.length - 1 ? "page" : undefined}>
              {p.name}
            </button>
          </span>
        ))}
      </nav>
      {!data && !error ? <Spinner label="Loading" /> : null}
      {error && !data ? <p className="form-error">{errorText(error, "That did not work. Try again.")}</p> : null}
      {data && data.places.length === 0 ? <p className="quiet-note">{here ? "No folders inside. You can use this one." : "Nothing to choose from on this account."}</p> : null}
      {data && data.places.length > 0 ? (
        <ul className="stack-list folder-places">
          {data.places.map((p) => (
            <li key={p.item_id}>
              <button type="button" className="plain-button unpadded ink underline" onClick={() => setPath([...path, p])}>
                {p.name}
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      {failure ? (
        <p className="form-error" role="alert">
          {failure}
        </p>
      ) : null}
    </Dialog>
  );
}
