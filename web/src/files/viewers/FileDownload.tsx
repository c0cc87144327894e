// A download button for a file link: the body is saved under the file's name
// through a temporary object address.
import { Download } from "lucide-react";
import { useState } from "react";
import { saveBlob } from "../../app/files/index.js";
import { safeName, savedName } from "../../app/names/index.js";

export const DOWNLOAD_FAILED_INSIDE = "The file could not be downloaded. Reopen it and try again.";
export const DOWNLOAD_FAILED = "Download failed. Reopen the file and try again.";

export interface FileDownloadProps {
  url: string;
  name: string;
  className?: string;
  credentials?: RequestCredentials;
}

export async function saveLink(url: string, name: string, credentials: RequestCredentials = "same-origin"): Promise<void> {
  const response = await fetch(url, { credentials, referrerPolicy: "no-referrer" });
  if (!response.ok) throw new Error(DOWNLOAD_FAILED_INSIDE);
  saveBlob(await response.blob(), savedName(name));
}

export function FileDownload({ url, name, className, credentials }: FileDownloadProps) {
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const run = async () => {
    setBusy(true);
    setFailed(false);
    try {
      await saveLink(url, name, credentials);
    } catch {
      setFailed(true);
    } finally {
      setBusy(false);
    }
  };
  return (
    <span className="file-download inline-flex gap-half">
      <button type="button" className={className ?? "files-button font-inherit inline-row gap-2 pointer bg-surface rounded-md pad-x-3 ink text-14 semibold nowrap no-underline"} aria-label={`Download ${safeName(name)}`} disabled={busy} onClick={() => void run()}>
        <Download size={16} aria-hidden /> {busy ? "Saving…" : "Download"}
      </button>
      {failed ? (
        <span role="alert" className="text-vor text-12">
          {DOWNLOAD_FAILED}
        </span>
      ) : null}
    </span>
  );
}
