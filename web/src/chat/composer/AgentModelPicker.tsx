// The chips of the agents in the chat, each opening its model picker, and the team's credits
// line while any of them runs on the workspace's credits.
import { Check, ChevronDown } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { type AiKey, aiProviderLabel, listKeys } from "../../account/index.js";
import { apiPatch, apiPost, apiRequest, useApiData } from "../../app/api/index.js";
import { ApiError } from "../../app/api/errors.js";
import { Button } from "../../app/ui/Button.js";
import { Dialog } from "../../app/ui/Dialog.js";
import { type AgentEntry, useWorkspaceAgents } from "../../workspaces/index.js";
import {
  chipState, DEFAULT_CHOICE, groupModels, keyChoiceLabel, type ModelChoices, type ModelPreview, modelStatus, rereadSentence, stepPrice,
  type TeamCredits, teamCreditsLine,
} from "./modelPicker.js";

export interface AgentModelPickerProps {
  /** The short id the routes take. */
  project: string;
  /** The chat's members; absent for workspace and Space chats, null while loading. */
  members?: ReadonlySet<string> | null;
}

const failure = (e: unknown, fallback: string) => (e instanceof ApiError && e.message ? e.message : fallback);
const onCredits = (e: AgentEntry) => e.agent.run_mode === "vorpin";

export function AgentModelPicker({ project, members }: AgentModelPickerProps) {
  const workspaceAgents = useWorkspaceAgents();
  const inChat = useMemo(
    // While the members load nobody is known to be present.
    () => (members === null ? [] : workspaceAgents.agents.filter((e) => members === undefined || members.has(e.agent.user_id))),
    [workspaceAgents.agents, members],
  );
  const [open, setOpen] = useState<string | null>(null);
  const anyOnCredits = inChat.some(onCredits);
  const credits = useApiData(
    () => (anyOnCredits ? apiRequest<{ credits: TeamCredits | null }>(`/projects/${encodeURIComponent(project)}/credits`) : Promise.resolve({ credits: null })),
    [project, anyOnCredits, workspaceAgents.agents],
  );
  if (inChat.length === 0) return null;
  const opened = inChat.find((e) => e.agent.id === open);
  const teamCredits = anyOnCredits ? credits.data?.credits : null;
  return (
    <div className="stack gap-1 relative">
      <div className="button-row gap-1" role="group" aria-label="Agents in this chat">
        {inChat.map((e) => (
          <button
            key={e.agent.id}
            type="button"
            className="agent-chip font-inherit inline-row gap-1 pointer max-w-full border-control rounded-pill bg-page ink text-13"
            aria-expanded={open === e.agent.id}
            aria-haspopup="dialog"
            onClick={() => setOpen(open === e.agent.id ? null : e.agent.id)}
          >
            <strong>{e.agent.name}</strong>
            <span className="truncate quiet">{chipState(e.agent, e.model_is_default, e.model_name)}</span>
            <ChevronDown size={14} aria-hidden="true" />
          </button>
        ))}
      </div>
      {opened ? <ModelList entry={opened} onClose={() => setOpen(null)} onChanged={workspaceAgents.reload} /> : null}
      {teamCredits ? <p className="agent-credits-line flush quiet text-13">{teamCreditsLine(teamCredits)}</p> : null}
    </div>
  );
}

function ModelList({ entry, onClose, onChanged }: { entry: AgentEntry; onClose(): void; onChanged(): void }) {
  const { agent } = entry;
  const credits = onCredits(entry);
  const choices = useApiData(() => apiRequest<ModelChoices>(`/agents/${encodeURIComponent(agent.id)}/models`), [agent.id]);
  const keys = useApiData(() => (credits ? Promise.resolve({ keys: [] as AiKey[] }) : listKeys()), [credits]);
  const [query, setQuery] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [confirming, setConfirming] = useState<{ model: string | null; preview: ModelPreview } | null>(null);
  const panel = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    const onPointer = (event: PointerEvent) => {
      const target = event.target as Element;
      if (!panel.current?.parentElement?.contains(target) && !target.closest?.("[data-vorpin-dialog]")) close.current();
    };
    const onKey = (event: KeyboardEvent) => event.key === "Escape" && !document.querySelector("[data-vorpin-dialog]") && close.current();
    window.addEventListener("pointerdown", onPointer, true);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("pointerdown", onPointer, true);
      window.removeEventListener("keydown", onKey);
    };
  }, []);

  const base = `/agents/${encodeURIComponent(agent.id)}`;
  const switchTo = async (model: string | null, confirm: boolean) => {
    setBusy(true);
    try {
      await apiPost(base + "/model", { model, confirm });
      setConfirming(null);
      onChanged();
      onClose();
    } catch (e) {
      setConfirming(null);
      setError(failure(e, "That couldn't be switched. Try again."));
    } finally {
      setBusy(false);
    }
  };
  const choose = async (model: string | null) => {
    setError(null);
    let preview: ModelPreview;
    try {
      preview = await apiPost<ModelPreview>(base + "/model/preview", { model });
    } catch (e) {
      setError(failure(e, "That couldn't be checked. Try again."));
      return;
    }
    if (preview.reread) setConfirming({ model, preview });
    else await switchTo(model, false);
  };
  const runOn = async (keyId: string) => {
    setError(null);
    try {
      await apiPatch(base, { key_id: keyId });
      onChanged();
    } catch (e) {
      setError(failure(e, "That couldn't be switched. Try again."));
    }
  };

  const current = choices.data?.current ?? null;
  const groups = groupModels(choices.data?.models ?? [], query);
  const myKeys = keys.data?.keys ?? [];
  return (
    <div ref={panel} className="popover model-picker rounded-lg stack gap-2 absolute pad-2" role="dialog" aria-label={`${agent.name}'s model`}>
      <input
        className="model-search font-inherit full-width border-box border-control rounded-md pad-x-3 bg-page ink"
        type="search"
        placeholder="Find a model"
        aria-label="Find a model"
        value={query}
        autoFocus
        onChange={(e) => setQuery(e.target.value)}
      />
      {error ? <p className="flush text-vor text-13" role="alert">{error}</p> : null}
      <div className="min-h-0 scroll-y">
        <ModelRow name={DEFAULT_CHOICE} status="Ready" price="" chosen={entry.model_is_default} disabled={busy} onChoose={() => void choose(null)} />
        {groups.map((g) => (
          <section key={g.title + g.models[0]!.id} aria-label={g.title}>
            <h3 className="model-group quiet text-12 semibold">{g.title}{g.note ? <span className="quiet text-13"> {g.note}</span> : null}</h3>
            {g.models.map((m) => (
              <ModelRow
                key={m.id}
                name={m.name}
                status={modelStatus(m, credits)}
                price={stepPrice(m.credits_per_step, credits)}
                chosen={!entry.model_is_default && current === m.id}
                disabled={busy}
                onChoose={() => void choose(m.id)}
              />
            ))}
          </section>
        ))}
        {choices.error ? <p className="quiet text-13">The models could not be loaded.</p> : null}
      </div>
      {!credits && myKeys.length > 1 ? (
        <label className="model-run-on row gap-2 text-13">
          <span>Run on</span>
          <select className="font-inherit grow" value={agent.key_id ?? ""} onChange={(e) => void runOn(e.target.value)}>
            {agent.key_id && !myKeys.some((k) => k.id === agent.key_id) ? <option value={agent.key_id}>{keyChoiceLabel(aiProviderLabel(agent.provider), entry.key_last4 ?? "")}</option> : null}
            {myKeys.map((k) => <option key={k.id} value={k.id}>{keyChoiceLabel(aiProviderLabel(k.provider), k.last4)}</option>)}
          </select>
        </label>
      ) : null}
      {confirming ? (
        <Dialog alert
          title={`Switch ${agent.name}'s model?`}
          compact
          onClose={() => setConfirming(null)}
          actions={
            <>
              <Button variant="ghost" onClick={() => setConfirming(null)}>Cancel</Button>
              <Button loading={busy} onClick={() => void switchTo(confirming.model, true)}>Switch</Button>
            </>
          }
        >
          <p>{rereadSentence(agent.name, confirming.preview)}</p>
        </Dialog>
      ) : null}
    </div>
  );
}

function ModelRow({ name, status, price, chosen, disabled, onChoose }: {
  name: string; status: string; price: string; chosen: boolean; disabled: boolean; onChoose(): void;
}) {
  return (
    <button type="button" className="model-row plain-button grid items-center full-width rounded-md ink text-left" aria-pressed={chosen} disabled={disabled} onClick={onChoose}>
      <span className="model-row-name medium">{name}</span>
      <span className="model-row-status quiet text-13">{status}</span>
      {price ? <span className="model-row-price quiet text-13 nowrap">{price}</span> : null}
      {chosen ? <Check size={16} aria-hidden="true" className="model-row-check" /> : null}
    </button>
  );
}
