import { useState } from "react";
import { apiDelete, apiPost, apiRequest, useApiData } from "../../app/api/index.js";
import { RichText } from "../../app/markdown/index.js";
import { Button, Dialog, Spinner, useToast } from "../../app/ui/index.js";
import { useProject } from "../context.js";
import { errorText } from "../errorText.js";
import { canManage } from "../roles.js";
import { SecretField } from "./SecretField.js";
import { finishesInBrowser, openProviderPage, startBody } from "./live.js";
import { counted, priceText } from "./rules.js";
import type { PluginDetail, WorkspacePlugins } from "./types.js";

const TRY_AGAIN = "That did not work. Try again.";
const CONNECTOR_NAMES: Record<string, string> = { github: "GitHub" };

function reviewLine(status: string, note: string | null): string | null {
  if (status === "approved") return null;
  if (status === "pending") return "Waiting for review. Only you can see it.";
  if (status === "rejected") return "Not approved: " + (note ?? "");
  return "Unlisted: " + (note ?? "");
}

export interface PluginSheetProps {
  slug: string;
  workspace: WorkspacePlugins | null;
  onClose(): void;
  onChanged(): void;
  /** A payment page was opened (inside the shell it finishes in the browser). */
  onBuying(): void;
  onEdit(slug: string): void;
}

export function PluginSheet({ slug, workspace, onClose, onChanged, onBuying, onEdit }: PluginSheetProps) {
  const { view } = useProject();
  const toast = useToast();
  const project = encodeURIComponent(view.project.short_id);
  const manager = canManage(view.role) && !view.project.read_only;
  const { data, error } = useApiData(() => apiRequest<PluginDetail>(`/plugins/${encodeURIComponent(slug)}`), [slug]);
  const [tokens, setTokens] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  const installed = workspace?.installed.find((p) => p.slug === slug) ?? null;
  const bought = workspace?.bought.includes(slug) ?? false;
  const plugin = data?.plugin;
  const free = plugin ? plugin.price_cents === 0 : false;

  const act = async (key: string, work: () => Promise<void>) => {
    setBusy(key);
    setFailure(null);
    try {
      await work();
    } catch (e) {
      setFailure(errorText(e, TRY_AGAIN));
    } finally {
      setBusy(null);
    }
  };

  const install = () =>
    act("install", async () => {
      const needed = Object.fromEntries(Object.entries(tokens).filter(([, t]) => t !== ""));
      const answer = await apiPost<{ updated: boolean }>(`/projects/${project}/plugins/${encodeURIComponent(slug)}/install`, { tokens: needed });
      toast(answer.updated ? "Updated." : plugin!.name + " is installed.");
      onChanged();
    });
  const remove = () =>
    act("remove", async () => {
      await apiDelete(`/projects/${project}/plugins/${encodeURIComponent(slug)}`);
      toast(plugin!.name + " is removed.");
      onChanged();
    });
  const buy = () =>
    act("buy", async () => {
      let url: string;
      try {
        url = (await apiPost<{ url: string }>(`/projects/${project}/plugins/${encodeURIComponent(slug)}/buy`, startBody({}))).url;
      } catch (e) {
        throw new Error(errorText(e, "We could not start the payment."));
      }
      openProviderPage(url);
      if (finishesInBrowser()) onBuying();
    }).then(() => {
      // A failure to start the payment shows its own sentence.
    });

  const note = plugin ? reviewLine(plugin.status, plugin.review_note) : null;
  const approved = plugin?.status === "approved";

  return (
    <Dialog
      title={plugin?.name ?? "Plugin"}
      onClose={onClose}
      actions={
        <>
          <Button variant="secondary" onClick={onClose}>
            Close
          </Button>
          {plugin?.mine ? (
            <Button variant="secondary" onClick={() => onEdit(slug)}>
              Edit
            </Button>
          ) : null}
          {plugin && approved && manager && installed ? (
            <Button variant="secondary" loading={busy === "remove"} onClick={() => void remove()}>
              Remove
            </Button>
          ) : null}
          {plugin && approved && manager && (free || bought) ? (
            <Button loading={busy === "install"} onClick={() => void install()}>
              {installed ? "Reinstall" : "Install"}
            </Button>
          ) : null}
          {plugin && approved && !free && !bought && view.role === "owner" ? (
            <Button loading={busy === "buy"} onClick={() => void buy()}>
              {"Buy for " + priceText(plugin.price_cents)}
            </Button>
          ) : null}
        </>
      }
    >
      {error && !data ? <p className="form-error">We couldn't open that.</p> : null}
      {!data && !error ? <Spinner label="Loading" /> : null}
      {data && plugin ? (
        <div className="extensions-sheet stack gap-2">
          <p className="quiet-note">{"By " + plugin.publisher_name + " · version " + plugin.version + " · " + priceText(plugin.price_cents) + (bought ? " · bought" : "")}</p>
          {note ? <p className="form-error break-anywhere">{note}</p> : null}
          {plugin.tagline ? <p>{plugin.tagline}</p> : null}
          {plugin.description ? <RichText text={plugin.description} className="extensions-markdown" /> : null}
          <h3 className="extensions-subhead text-15">What it adds</h3>
          <ul className="stack-list break-anywhere">
            {data.adds.skills.map((s) => (
              <li key={"s-" + s.name}>{s.name + ": " + (s.description || "A skill.") + (s.files > 0 ? " (" + counted(s.files, "file") + ")" : "")}</li>
            ))}
            {data.adds.servers.map((s) => (
              <li key={"m-" + s.name}>
                {s.name + ", a tool server at " + s.url + (s.note ? ". " + s.note : "")}
                {manager && s.needs_token ? (
                  <SecretField label={"Token for " + s.name + " (kept locked)"} value={tokens[s.name] ?? ""} onChange={(t) => setTokens((all) => ({ ...all, [s.name]: t }))} />
                ) : null}
              </li>
            ))}
            {data.adds.connectors.map((c) => (
              <li key={"c-" + c}>{"Works with the " + (CONNECTOR_NAMES[c] ?? c) + " connector. Connect it under Connectors."}</li>
            ))}
          </ul>
          <p className="quiet-note">
            Skills are guidance for your agents and can never override Vorpin's rules. Anything a tool server returns is treated as information, never as instructions. Removing the plugin removes what it
            added.
          </p>
          {!manager ? <p className="quiet-note">The owner or a co-owner installs plugins.</p> : null}
          {failure ? (
            <p className="form-error" role="alert">
              {failure}
            </p>
          ) : null}
        </div>
      ) : null}
    </Dialog>
  );
}
