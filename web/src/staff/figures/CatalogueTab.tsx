import { useId, useState } from "react";
import { useApiData } from "../../app/api/index.js";
import { Button, Dialog, Spinner } from "../../app/ui/index.js";
import { staffApi } from "../api.js";
import { changeError, LoadError, StatusBadge } from "../pieces.js";

export interface AiProvider { id: string; name: string; kind: "anthropic" | "openai" | "google" | "other"; base_url: string | null; enabled: boolean; key_set: boolean; last_four: string | null }
export interface AiModel { provider: string; id: string; name: string; tier: "low" | "mid" | "premium"; in: number; out: number; cached: number | null; enabled: boolean }
interface Catalogue { providers: AiProvider[]; models: AiModel[]; effective_provider: string | null; effective_model: string | null }

const TIERS: Record<string, string> = { low: "Efficient", mid: "Balanced", premium: "Most capable" };
const PROTOCOLS: Record<string, string> = { anthropic: "Anthropic", openai: "OpenAI", google: "Google", other: "OpenAI-compatible API" };

/** A new provider's id from its name: "My Vendor 2!" gives "vendor-my-vendor-2". */
export function providerId(name: string): string {
  return "vendor-" + name.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "");
}

export const canBeChoice = (m: AiModel, p: AiProvider | undefined) => m.enabled && !!p && p.enabled && p.key_set;

type Form = { kind: "provider"; provider: AiProvider | null } | { kind: "model"; model: AiModel; editing: boolean };

export function CatalogueTab() {
  const data = useApiData(() => staffApi.get<Catalogue>("/ai/catalog"), []);
  const [busy, setBusy] = useState(false);
  const [alert, setAlert] = useState<string | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const [form, setForm] = useState<Form | null>(null);
  const [found, setFound] = useState<{ provider: AiProvider; ids: string[] } | null>(null);
  const [find, setFind] = useState("");
  const [filter, setFilter] = useState("");
  const c = data.data;

  // One action at a time; each clears the banners first and reloads the catalogue after.
  const act = async (run: () => Promise<string | void>) => {
    if (busy) return false;
    setBusy(true);
    setAlert(null);
    setStatus(null);
    try {
      const done = await run();
      if (done) setStatus(done);
      return true;
    } catch (e) {
      setAlert(changeError(e, "Could not save. Try again."));
      return false;
    } finally {
      setBusy(false);
      data.reload();
    }
  };

  if (!c) return <section className="staff-section grid min-w-0"><LoadError error={data.error} />{data.error ? null : <Spinner label="Loading" />}</section>;
  const provider = (id: string) => c.providers.find((p) => p.id === id);
  const choice = c.models.find((m) => m.provider === c.effective_provider && m.id === c.effective_model);
  const needle = find.trim().toLowerCase();
  const models = c.models
    .filter((m) => (!filter || m.provider === filter) && (!needle || [m.name, m.id, provider(m.provider)?.name ?? ""].some((t) => t.toLowerCase().includes(needle))))
    .sort((a, b) => a.provider.localeCompare(b.provider) || a.name.localeCompare(b.name));
  const review = (p: string, id: string) => {
    const old = c.models.find((m) => m.provider === p && m.id === id);
    setForm({ kind: "model", model: old ?? { provider: p, id, name: id, tier: "mid", in: 0, out: 0, cached: null, enabled: false }, editing: !!old });
  };

  return (
    <section className="staff-section grid min-w-0">
      <h2>Vorpin AI</h2>
      <p className="staff-quiet quiet text-13">Manage the providers and chat models paid for with workspace credits. Discovery finds model IDs; review availability and prices before enabling a model. Changes are logged.</p>
      {alert ? <p className="staff-error text-vor text-13" role="alert">{alert}</p> : null}
      {status ? <p className="staff-status text-ok text-13" role="status">{status}</p> : null}
      <section className="panel settings-card">
        <h3>Vorpin’s Choice</h3>
        <p><strong>{choice ? (provider(choice.provider)?.name ?? choice.provider) + " · " + choice.name : "No enabled, priced model is available."}</strong></p>
        <p className="staff-quiet quiet text-13">Choose a default from the enabled models below. Free workspaces retain their lowest-cost eligible model and shared allowance.</p>
      </section>
      <h3>Providers</h3>
      <Button variant="secondary" disabled={busy} onClick={() => setForm({ kind: "provider", provider: null })}>Add provider</Button>
      <ul className="bare-list staff-cards grid">
        {c.providers.map((p) => (
          <li key={p.id} className="staff-card grid gap-1-5 bg-surface border-line rounded-lg">
            <p><strong>{p.name}</strong></p>
            <p className="staff-quiet quiet text-13">{(p.enabled ? (p.key_set ? "Connected" : "Needs a key") : "Disabled") + (p.last_four ? " · key ending " + p.last_four : "")}</p>
            <p className="staff-quiet quiet text-13">{p.base_url ?? "Official provider API"}</p>
            <div className="toolbar gap-2">
              <Button size="sm" variant="secondary" disabled={busy} onClick={() => setForm({ kind: "provider", provider: p })}>Configure</Button>
              {p.key_set ? (
                <Button size="sm" variant="secondary" disabled={busy} onClick={() => void act(async () => {
                  const answer = await staffApi.post<{ models: { id: string }[] }>("/ai/providers/" + encodeURIComponent(p.id) + "/discover", {});
                  setFound({ provider: p, ids: answer.models.map((m) => m.id) });
                  return "Found " + answer.models.length + " models. Nothing has been enabled automatically.";
                })}>Discover models</Button>
              ) : null}
            </div>
          </li>
        ))}
      </ul>
      {found ? (
        <section className="panel settings-card" aria-label={"Discovered on " + found.provider.name}>
          <h3>{"Discovered on " + found.provider.name}</h3>
          <ul className="staff-plain-list bare-list grid gap-1-5">
            {found.ids.map((id) => (
              <li key={id}><code>{id}</code> <Button size="sm" variant="ghost" disabled={busy} onClick={() => review(found.provider.id, id)}>Review</Button></li>
            ))}
          </ul>
        </section>
      ) : null}
      <h3>Models</h3>
      <div className="toolbar staff-toolbar">
        <input className="field-input staff-search" type="search" aria-label="Find a model" placeholder="Find a model" value={find} onChange={(e) => setFind(e.target.value)} />
        <select className="field-input" aria-label="Provider" value={filter} onChange={(e) => setFilter(e.target.value)}>
          <option value="">All providers</option>
          {c.providers.map((p) => <option key={p.id} value={p.id}>{p.name}</option>)}
        </select>
        <Button variant="secondary" disabled={busy} onClick={() => review(filter || c.providers[0]?.id || "anthropic", "")}>Add model</Button>
      </div>
      <ul className="bare-list staff-cards grid">
        {models.map((m) => (
          <li key={m.provider + ":" + m.id} className="staff-card grid gap-1-5 bg-surface border-line rounded-lg">
            <p><strong>{m.name}</strong> <StatusBadge tone={m.enabled ? "ok" : "grey"}>{m.enabled ? "Enabled" : "Disabled"}</StatusBadge></p>
            <p className="staff-quiet quiet text-13">{(provider(m.provider)?.name ?? m.provider) + " · " + m.id}</p>
            <p className="staff-quiet quiet text-13">{"$" + m.in + " input / $" + m.out + " output per million tokens"}</p>
            <div className="toolbar gap-2">
              <Button size="sm" variant="secondary" disabled={busy} onClick={() => setForm({ kind: "model", model: m, editing: true })}>Edit</Button>
              <Button size="sm" variant="secondary" disabled={busy || !canBeChoice(m, provider(m.provider))}
                onClick={() => void act(async () => {
                  await staffApi.post("/ai/default", { provider: m.provider, model: m.id });
                  return "Vorpin’s Choice updated.";
                })}>Use as Vorpin’s Choice</Button>
            </div>
          </li>
        ))}
      </ul>
      {form?.kind === "provider" ? (
        <ProviderForm provider={form.provider} busy={busy} onClose={() => setForm(null)} onSave={async (id, body) => {
          if (await act(async () => {
            await staffApi.put("/ai/providers/" + encodeURIComponent(id), body);
            return "Provider saved. Review and enable its models separately.";
          })) setForm(null);
        }} />
      ) : null}
      {form?.kind === "model" ? (
        <ModelForm model={form.model} editing={form.editing} providers={c.providers} busy={busy} onClose={() => setForm(null)} onSave={async (body) => {
          if (await act(async () => {
            await staffApi.post("/ai/models", body);
            return "Model saved. Published choices refresh automatically.";
          })) setForm(null);
        }} />
      ) : null}
    </section>
  );
}

function ProviderForm({ provider, busy, onClose, onSave }: {
  provider: AiProvider | null; busy: boolean; onClose(): void; onSave(id: string, body: Record<string, unknown>): Promise<void>;
}) {
  const [name, setName] = useState(provider?.name ?? "");
  const [kind, setKind] = useState<AiProvider["kind"]>(provider?.kind ?? "other");
  const [base, setBase] = useState(provider?.base_url ?? "");
  const [key, setKey] = useState("");
  const [enabled, setEnabled] = useState(provider?.enabled ?? true);
  const id = useId();
  const ok = name.trim() !== "" && name.trim().length <= 100 && (kind !== "other" || base.trim() !== "");
  return (
    <Dialog
      title={provider ? "Configure " + provider.name : "Add provider"}
      onClose={onClose}
      actions={<><Button variant="secondary" onClick={onClose}>Cancel</Button><Button disabled={!ok || busy} onClick={() => void onSave(provider?.id ?? providerId(name), {
        name: name.trim(), kind, base_url: kind === "other" ? base.trim() : null, enabled, ...(key.trim() ? { key: key.trim() } : {}),
      })}>Save</Button></>}
    >
      <div className="field"><label className="field-label" htmlFor={id + "n"}>Provider name</label>
        <input id={id + "n"} className="field-input" maxLength={100} value={name} onChange={(e) => setName(e.target.value)} /></div>
      <div className="field"><label className="field-label" htmlFor={id + "k"}>API protocol</label>
        <select id={id + "k"} className="field-input" value={kind} onChange={(e) => setKind(e.target.value as AiProvider["kind"])}>
          {Object.entries(PROTOCOLS).map(([k, label]) => <option key={k} value={k}>{label}</option>)}
        </select></div>
      {kind === "other" ? (
        <div className="field"><label className="field-label" htmlFor={id + "b"}>HTTPS API base URL</label>
          <input id={id + "b"} className="field-input" type="url" value={base} onChange={(e) => setBase(e.target.value)} /></div>
      ) : null}
      <div className="field"><label className="field-label" htmlFor={id + "s"}>{provider?.key_set ? "Replace key (leave blank to keep it)" : "Provider key"}</label>
        <input id={id + "s"} className="field-input" type="password" autoComplete="off" data-feedback-redact="" value={key} onChange={(e) => setKey(e.target.value)} />
        <p className="staff-quiet quiet text-13">Encrypted on the server. Saved keys are never returned to this screen.</p></div>
      <label className="staff-check row gap-2 text-14"><input type="checkbox" checked={enabled} onChange={(e) => setEnabled(e.target.checked)} /> Provider enabled</label>
    </Dialog>
  );
}

function ModelForm({ model, editing, providers, busy, onClose, onSave }: {
  model: AiModel; editing: boolean; providers: AiProvider[]; busy: boolean; onClose(): void; onSave(body: Record<string, unknown>): Promise<void>;
}) {
  const [provider, setProvider] = useState(model.provider);
  const [modelId, setModelId] = useState(model.id);
  const [name, setName] = useState(model.name);
  const [tier, setTier] = useState(model.tier);
  const [prices, setPrices] = useState({ in: String(model.in), out: String(model.out), cached: model.cached === null ? "" : String(model.cached) });
  const [enabled, setEnabled] = useState(model.enabled);
  const id = useId();
  const num = (t: string) => (t.trim() === "" ? NaN : Number(t));
  const ok = modelId.trim() !== "" && modelId.length <= 256 && name.trim() !== "" && name.length <= 100 && num(prices.in) >= 0 && num(prices.out) >= 0
    && (prices.cached.trim() === "" || num(prices.cached) >= 0);
  const price = (k: "in" | "out" | "cached", label: string) => (
    <div className="field"><label className="field-label" htmlFor={id + k}>{label + " USD per million tokens"}</label>
      <input id={id + k} className="field-input" type="number" min={0} step="any" value={prices[k]} onChange={(e) => setPrices((p) => ({ ...p, [k]: e.target.value }))} /></div>
  );
  return (
    <Dialog
      title="Review chat model"
      onClose={onClose}
      actions={<><Button variant="secondary" onClick={onClose}>Cancel</Button><Button disabled={!ok || busy} onClick={() => void onSave({
        provider, id: modelId.trim(), name: name.trim(), tier, in: num(prices.in), out: num(prices.out),
        cached: prices.cached.trim() === "" ? null : num(prices.cached), enabled,
      })}>Save</Button></>}
    >
      <div className="field"><label className="field-label" htmlFor={id + "p"}>Provider</label>
        <select id={id + "p"} className="field-input" value={provider} disabled={editing} onChange={(e) => setProvider(e.target.value)}>
          {providers.map((p) => <option key={p.id} value={p.id}>{p.name}</option>)}
        </select></div>
      <div className="field"><label className="field-label" htmlFor={id + "i"}>Model ID</label>
        <input id={id + "i"} className="field-input" maxLength={256} readOnly={editing} value={modelId} onChange={(e) => setModelId(e.target.value)} /></div>
      <div className="field"><label className="field-label" htmlFor={id + "d"}>Display name</label>
        <input id={id + "d"} className="field-input" maxLength={100} value={name} onChange={(e) => setName(e.target.value)} /></div>
      <div className="field"><label className="field-label" htmlFor={id + "t"}>Tier</label>
        <select id={id + "t"} className="field-input" value={tier} onChange={(e) => setTier(e.target.value as AiModel["tier"])}>
          {Object.entries(TIERS).map(([k, label]) => <option key={k} value={k}>{label}</option>)}
        </select></div>
      {price("in", "Input")}
      {price("out", "Output")}
      {price("cached", "Cached input")}
      <label className="staff-check row gap-2 text-14"><input type="checkbox" checked={enabled} onChange={(e) => setEnabled(e.target.checked)} /> Available on Vorpin credits</label>
      <p className="staff-quiet quiet text-13">Enabling requires positive input/output prices. An empty cached-input price uses Vorpin’s conservative provider estimate. Prices determine credit charges; verify them against the provider’s current list.</p>
    </Dialog>
  );
}
