import { useEffect, useId, useState } from "react";
import { apiPost, apiPut, apiRequest } from "../../app/api/index.js";
import { Button, Dialog, Spinner, TextField, useToast } from "../../app/ui/index.js";
import { errorText } from "../errorText.js";
import { priceCents } from "./rules.js";
import type { PluginDetail, PluginManifest } from "./types.js";

export const EXAMPLE_MANIFEST: PluginManifest = {
  skills: [
    {
      name: "weekly-report",
      description: "Writes the weekly status report",
      body: "# Weekly report\n\nSummarise what was done, what is next, and what is blocked. Keep it under 200 words.",
    },
  ],
  mcp_servers: [],
  connectors: ["github"],
};

export type PublishProblem = "name" | "json" | "price";
export const PUBLISH_TEXTS: Record<Exclude<PublishProblem, "name">, string> = {
  json: "The plugin contents are not valid JSON.",
  price: "A price is between $0 and $500.",
};

/** The body to send, or what is wrong with the form. */
export function publishBody(form: { name: string; tagline: string; description: string; version: string; price: string; manifest: string }):
  | { ok: true; body: Record<string, unknown> }
  | { ok: false; problem: PublishProblem } {
  if (form.name.trim().length < 2) return { ok: false, problem: "name" };
  let manifest: unknown;
  try {
    manifest = JSON.parse(form.manifest);
  } catch {
    return { ok: false, problem: "json" };
  }
  const cents = priceCents(form.price);
  if (cents === null) return { ok: false, problem: "price" };
  return {
    ok: true,
    body: { name: form.name.trim(), tagline: form.tagline.trim(), description: form.description, version: form.version.trim(), price_cents: cents, manifest },
  };
}

export function PublishDialog({ slug, onClose, onSent }: { slug: string | null; onClose(): void; onSent(): void }) {
  const toast = useToast();
  const [form, setForm] = useState({ name: "", tagline: "", description: "", version: "1.0.0", price: "0", manifest: JSON.stringify(EXAMPLE_MANIFEST, null, 2) });
  const [loaded, setLoaded] = useState(slug === null);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const descriptionId = useId();
  const manifestId = useId();

  useEffect(() => {
    if (slug === null) return;
    let live = true;
    apiRequest<PluginDetail>(`/plugins/${encodeURIComponent(slug)}`).then(
      (d) => {
        if (!live) return;
        setForm({
          name: d.plugin.name,
          tagline: d.plugin.tagline,
          description: d.plugin.description,
          version: d.plugin.version,
          price: String(d.plugin.price_cents / 100),
          manifest: JSON.stringify(d.manifest ?? EXAMPLE_MANIFEST, null, 2),
        });
        setLoaded(true);
      },
      (e: unknown) => {
        if (live) setFailure(errorText(e, "That did not work. Try again."));
      },
    );
    return () => {
      live = false;
    };
  }, [slug]);

  const set = (key: keyof typeof form) => (value: string) => setForm((f) => ({ ...f, [key]: value }));

  const send = async () => {
    const made = publishBody(form);
    if (!made.ok) {
      if (made.problem !== "name") setFailure(PUBLISH_TEXTS[made.problem]);
      return;
    }
    setBusy(true);
    setFailure(null);
    try {
      if (slug === null) await apiPost("/plugins", made.body);
      else await apiPut(`/plugins/${encodeURIComponent(slug)}`, made.body);
      toast("Sent for review. You will see it here once it is listed.");
      onSent();
    } catch (e) {
      setFailure(errorText(e, "That did not work. Try again."));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog
      title={slug === null ? "Publish a plugin" : "Update your plugin"}
      onClose={onClose}
      actions={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button loading={busy} disabled={!loaded || form.name.trim().length < 2} onClick={() => void send()}>
            Send for review
          </Button>
        </>
      }
    >
      {!loaded && !failure ? (
        <Spinner label="Loading" />
      ) : (
        <div className="extensions-form stack gap-3 min-w-0">
          <TextField label="Name" value={form.name} maxLength={60} onChange={(e) => set("name")(e.target.value)} />
          <TextField label="One line about it" value={form.tagline} maxLength={140} onChange={(e) => set("tagline")(e.target.value)} />
          <div className="field">
            <label className="field-label" htmlFor={descriptionId}>
              Description
            </label>
            <textarea id={descriptionId} className="field-input extensions-textarea resize-y" rows={4} placeholder="What it is for (Markdown works)" value={form.description} onChange={(e) => set("description")(e.target.value)} />
          </div>
          <TextField label="Version" value={form.version} onChange={(e) => set("version")(e.target.value)} />
          <TextField label="Price in US dollars (0 is free)" inputMode="decimal" value={form.price} onChange={(e) => set("price")(e.target.value)} />
          <div className="field">
            <label className="field-label" htmlFor={manifestId}>
              What it brings (JSON)
            </label>
            <textarea id={manifestId} className="field-input extensions-textarea resize-y extensions-code" rows={12} spellCheck={false} value={form.manifest} onChange={(e) => set("manifest")(e.target.value)} />
          </div>
          <p className="quiet-note">
            {"Up to 20 skills (each with a name, description, body and optional text files), 5 tool servers (a name and an https address, with needs_token true if one is needed) and the \u201cgithub\u201d connector. Vorpin keeps 20 percent of sales."}
          </p>
          {failure ? (
            <p className="form-error" role="alert">
              {failure}
            </p>
          ) : null}
        </div>
      )}
    </Dialog>
  );
}
