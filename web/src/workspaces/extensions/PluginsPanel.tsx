import { useCallback, useEffect, useRef, useState } from "react";
import { apiRequest, clock, useApiData } from "../../app/api/index.js";
import { Button, Spinner, TextField, useToast } from "../../app/ui/index.js";
import { useProject } from "../context.js";
import { useFreshness } from "./live.js";
import { PluginSheet } from "./PluginSheet.js";
import { PublishDialog } from "./PublishDialog.js";
import { counted, dollars, priceText } from "./rules.js";
import { type ListedPlugin, type MyPlugins, PLUGINS_MINE_EVENT, type WorkspacePlugins } from "./types.js";

export const BOUGHT_POLLS = 9;
export const BOUGHT_EVERY_MS = 2500;

const STATE_LABELS: Record<string, string> = { approved: "Listed", pending: "In review", rejected: "Not approved" };

/** Reloads `times` times, `everyMs` apart, through the app's clock; answers a stop. */
export function startPolls(reload: () => void, times = BOUGHT_POLLS, everyMs = BOUGHT_EVERY_MS): () => void {
  let left = times;
  let handle: unknown = null;
  const tick = () => {
    reload();
    left -= 1;
    handle = left > 0 ? clock().setTimeout(tick, everyMs) : null;
  };
  if (left > 0) handle = clock().setTimeout(tick, everyMs);
  return () => {
    if (handle !== null) clock().clearTimeout(handle);
    handle = null;
  };
}

/** After a purchase: reloads the workspace's plugins every 2.5 seconds, 9 times. */
function useBoughtPolls(active: boolean, reload: () => void): (start: boolean) => void {
  const stop = useRef<(() => void) | null>(null);
  const latest = useRef(reload);
  latest.current = reload;
  const start = useCallback((on: boolean) => {
    stop.current?.();
    stop.current = on ? startPolls(() => latest.current()) : null;
  }, []);
  useEffect(() => {
    start(active);
    return () => start(false);
  }, [active, start]);
  return start;
}

function PluginCard({ plugin, onOpen }: { plugin: ListedPlugin; onOpen(): void }) {
  return (
    <li className="extensions-plugin">
      <button type="button" className="extensions-plugin-button font-inherit stack gap-1 full-width pointer full-height bg-surface pad-4 border-card ink text-left" onClick={onOpen}>
        <span className="flex between gap-2">
          <span className="member-name medium break-anywhere">{plugin.name}</span>
          <span className="semibold nowrap">{priceText(plugin.price_cents)}</span>
        </span>
        <span>{plugin.tagline || "No description yet."}</span>
        <span className="quiet-note">{"by " + plugin.publisher_name}</span>
        <span className="quiet-note">
          {[counted(plugin.skills, "skill"), counted(plugin.servers, "tool server"), counted(plugin.connectors, "connector"), counted(plugin.installs, "project")].join(" · ")}
        </span>
      </button>
    </li>
  );
}

export function PluginsPanel({ bought }: { bought: boolean }) {
  const { view } = useProject();
  const toast = useToast();
  const project = encodeURIComponent(view.project.short_id);
  const [typed, setTyped] = useState("");
  const [q, setQ] = useState("");
  const [open, setOpen] = useState<string | null>(null);
  const [publishing, setPublishing] = useState<{ slug: string | null } | null>(null);
  const here = useApiData(() => apiRequest<WorkspacePlugins>(`/projects/${project}/plugins`), [project]);
  const listing = useApiData(() => apiRequest<{ plugins: ListedPlugin[] }>(`/plugins${q ? "?q=" + encodeURIComponent(q) : ""}`), [q]);
  const mine = useApiData(() => apiRequest<MyPlugins>("/plugins/mine"), []);
  const reloadHere = here.reload;
  const poll = useBoughtPolls(bought, reloadHere);
  useFreshness(() => (reloadHere(), listing.reload()), view.project.id, ["plugins.changed"]);

  const toasted = useRef(false);
  useEffect(() => {
    if (!bought || toasted.current) return;
    toasted.current = true;
    toast("Thank you. Your payment is being confirmed.");
  }, [bought, toast]);

  useEffect(() => {
    const t = clock().setTimeout(() => setQ(typed.trim()), 300);
    return () => clock().clearTimeout(t);
  }, [typed]);

  useEffect(() => {
    const again = () => mine.reload();
    window.addEventListener(PLUGINS_MINE_EVENT, again);
    return () => window.removeEventListener(PLUGINS_MINE_EVENT, again);
  }, [mine.reload]);

  const installed = here.data?.installed ?? [];
  const ledger = mine.data?.ledger;

  return (
    <div className="stack gap-4 min-w-0">
      <section className="panel people-card" aria-labelledby="plugins-title">
        <h2 id="plugins-title">Plugins</h2>
        <p className="flush quiet">A plugin bundles skills, tool servers and connectors, so one click sets up a whole way of working. Every plugin is checked by Vorpin before it is listed.</p>
        {installed.length > 0 ? (
          <>
            <h3 className="extensions-subhead text-15">Installed here</h3>
            <ul className="stack-list member-list">
              {installed.map((p) => (
                <li key={p.plugin_id} className="list-row member-row extensions-row items-start">
                  <div className="member-text stack gap-half min-w-0">
                    <button type="button" className="text-button extensions-name ink text-left" onClick={() => setOpen(p.slug)}>
                      {p.name}
                    </button>
                    <span className="quiet-note">{"Version " + p.version + (p.latest !== p.version ? " · " + p.latest + " is available" : "")}</span>
                  </div>
                </li>
              ))}
            </ul>
          </>
        ) : null}
        <TextField label="Search plugins" type="search" value={typed} onChange={(e) => setTyped(e.target.value)} />
        {!listing.data && listing.loading ? <Spinner label="Loading" /> : null}
        {listing.error && !listing.data ? <p className="form-error">We couldn't load the plugins.</p> : null}
        {listing.data && listing.data.plugins.length === 0 ? (
          <p className="quiet-note">{q ? "Nothing matches." : "No plugins are listed yet. Be the first to publish one below."}</p>
        ) : null}
        {listing.data && listing.data.plugins.length > 0 ? (
          <ul className="bare-list extensions-plugins grid gap-3">
            {listing.data.plugins.map((p) => (
              <PluginCard key={p.id} plugin={p} onOpen={() => setOpen(p.slug)} />
            ))}
          </ul>
        ) : null}
      </section>

      <section className="panel people-card" aria-labelledby="publish-title">
        <div className="panel-head">
          <h2 id="publish-title">Publish a plugin</h2>
          <Button variant="secondary" size="sm" onClick={() => setPublishing({ slug: null })}>
            New plugin
          </Button>
        </div>
        <p className="quiet-note">Package your skills and tool servers, set a price or give it away, and Vorpin checks it before it is listed. You keep 80 percent of what it earns.</p>
        {mine.data && mine.data.plugins.length > 0 ? (
          <ul className="stack-list member-list">
            {mine.data.plugins.map((p) => (
              <li key={p.id} className="list-row member-row extensions-row items-start">
                <div className="member-text stack gap-half min-w-0">
                  <button type="button" className="text-button extensions-name ink text-left" onClick={() => setOpen(p.slug)}>
                    {p.name}
                  </button>
                  <span className="quiet-note">{"v" + p.version + " · " + (STATE_LABELS[p.status] ?? "Unlisted")}</span>
                  {p.status !== "approved" && p.review_note ? <span className="quiet-note">{p.review_note}</span> : null}
                </div>
              </li>
            ))}
          </ul>
        ) : null}
        {ledger && ledger.sales > 0 ? (
          <p className="quiet-note">
            {counted(ledger.sales, "sale") + "." + " Owed to you: $" + dollars(ledger.owed_cents) + ". Paid out so far: $" + dollars(ledger.paid_cents) + ". Payouts are made by hand, by Vorpin."}
          </p>
        ) : null}
      </section>

      {open ? (
        <PluginSheet
          slug={open}
          workspace={here.data ?? null}
          onClose={() => setOpen(null)}
          onChanged={() => {
            reloadHere();
            listing.reload();
          }}
          onBuying={() => poll(true)}
          onEdit={(slug) => {
            setOpen(null);
            setPublishing({ slug });
          }}
        />
      ) : null}
      {publishing ? (
        <PublishDialog
          slug={publishing.slug}
          onClose={() => setPublishing(null)}
          onSent={() => {
            setPublishing(null);
            listing.reload();
            window.dispatchEvent(new Event(PLUGINS_MINE_EVENT));
          }}
        />
      ) : null}
    </div>
  );
}
