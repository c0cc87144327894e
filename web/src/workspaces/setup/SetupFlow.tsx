import { X } from "lucide-react";
import { useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { useAuth } from "../../app/accounts/index.js";
import { apiPost, apiRequest, useApiData } from "../../app/api/index.js";
import { workspaceRef } from "../../app/chrome/index.js";
import { Button, useToast } from "../../app/ui/index.js";
import { NewAgentWizard } from "../agents/NewAgentWizard.js";
import { useProject } from "../context.js";
import { errorText } from "../errorText.js";
import { peopleLimit } from "../frame.js";
import { InviteLinkSheet } from "../people/InviteLinkSheet.js";
import type { PeopleList } from "../people/types.js";
import { addAddress, teamRoom } from "./rules.js";
import { StepList } from "./StepList.js";
import "../agents/agents.css";
import "./setup.css";

/** Addresses typed one by one into removable chips. */
export function AddressChips({ chips, onChips, limit, full }: { chips: string[]; onChips(next: string[]): void; limit: number; full?: string | null }) {
  const [typed, setTyped] = useState("");
  const [problem, setProblem] = useState<string | null>(null);

  const commit = () => {
    if (typed.trim() === "") return;
    const added = addAddress(typed, chips);
    if (!added.ok) return setProblem(added.problem);
    onChips([...chips, added.address]);
    setTyped("");
    setProblem(null);
  };

  return (
    <div className="field">
      <label className="field-label" htmlFor="invite-chips">
        Invite by email
      </label>
      <div className="chips row wrap gap-2 bg-surface rounded-md">
        {chips.map((address) => (
          <span key={address} className="chip inline-row gap-1 bg-subtle rounded-pill text-14">
            {address}
            <button type="button" aria-label={"Remove " + address} onClick={() => onChips(chips.filter((c) => c !== address))}>
              <X size={14} aria-hidden />
            </button>
          </span>
        ))}
        {chips.length < limit ? (
          <input
            id="invite-chips"
            className="chip-input font-inherit ink text-15"
            type="email"
            value={typed}
            placeholder="Add an email"
            onChange={(e) => setTyped(e.target.value)}
            onBlur={commit}
            onKeyDown={(e) => {
              if (e.key === "Enter" || e.key === "," || e.key === " ") {
                e.preventDefault();
                commit();
              } else if (e.key === "Backspace" && typed === "" && chips.length > 0) {
                onChips(chips.slice(0, -1));
              }
            }}
            aria-invalid={problem ? true : undefined}
          />
        ) : null}
      </div>
      {problem ? <p className="field-error">{problem}</p> : null}
      {full && chips.length >= limit ? <p className="quiet-note">{full}</p> : null}
    </div>
  );
}

function TeamStep({ onFinish }: { onFinish(): void }) {
  const { view } = useProject();
  const { state } = useAuth();
  const toast = useToast();
  const [chips, setChips] = useState<string[]>([]);
  const [busy, setBusy] = useState<"invite" | "link" | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [link, setLink] = useState<string | null>(null);
  const key = encodeURIComponent(view.project.short_id);
  const workspace = view.project.name;
  // Every address takes a seat of the team, so the step offers only the seats the plan has left
  // (the service's count, with pending invitations; until it answers, the members alone).
  const people = useApiData(() => apiRequest<PeopleList>(`/projects/${key}/people`), [key]);
  const counted = typeof people.data?.team_count === "number" ? people.data.team_count : view.member_count ?? 1;
  const teamLimit = people.data && people.data.team_limit !== undefined ? people.data.team_limit : peopleLimit(view);
  const room = teamRoom(view.project.plan, counted, teamLimit);

  const inviteAll = async () => {
    setBusy("invite");
    setProblem(null);
    const left: string[] = [];
    let sent = 0;
    let first: string | null = null;
    for (const address of chips) {
      try {
        await apiPost(`/projects/${key}/invites`, { email: address });
        sent++;
      } catch (failure) {
        left.push(address);
        const said = errorText(failure, "");
        first ??= said ? address + ": " + said : address + " couldn't be invited. Try again from Team.";
      }
    }
    if (sent > 0) toast(sent === 1 ? "The invite is on its way." : sent + " invites are on their way.");
    setBusy(null);
    if (left.length === 0) return onFinish();
    setChips(left);
    setProblem(first);
  };

  const makeLink = async () => {
    setBusy("link");
    setProblem(null);
    try {
      setLink((await apiPost<{ url: string }>(`/projects/${key}/invites/link`)).url);
    } catch (failure) {
      setProblem(errorText(failure, "The link couldn't be made. Try again from Team."));
    } finally {
      setBusy(null);
    }
  };

  return (
    <div className="page-column agent-wizard gap-4">
      <p className="quiet text-14 medium">Step 3 of 3 · Your team</p>
      <h1 className="screen-title wizard-heading">{"Who are you making " + workspace + " with?"}</h1>
      <p>Invite people by email, or get a link to send anywhere. You can do this later from Team, too.</p>
      <AddressChips chips={chips} onChips={setChips} limit={room.addresses} full={room.why} />
      <div className="panel-head people-card-foot">
        <Button variant="secondary" onClick={() => void makeLink()} loading={busy === "link"} disabled={room.seats === 0}>
          Get a link to share
        </Button>
        <span className="quiet-note">For WhatsApp, a text or anything else. It works once, for the first person who opens it.</span>
      </div>
      {problem ? (
        <p className="form-error" role="alert">
          {problem}
        </p>
      ) : null}
      <div className="toolbar gap-3">
        <Button onClick={() => void inviteAll()} disabled={chips.length === 0} loading={busy === "invite"}>
          Invite and finish
        </Button>
        <Button variant="ghost" onClick={onFinish} disabled={busy !== null}>
          {chips.length > 0 ? "Skip invites" : "Skip for now"}
        </Button>
      </div>
      {link ? (
        <InviteLinkSheet
          link={link}
          workspace={workspace}
          inviter={state.status === "signedIn" ? state.me.name : ""}
          days={7}
          group={false}
          onClose={() => {
            setLink(null);
            onFinish();
          }}
        />
      ) : null}
    </div>
  );
}

/** /p/:ref/setup: after the workspace itself, its agent and its team. */
export function SetupFlow() {
  const { view } = useProject();
  const location = useLocation();
  const navigate = useNavigate();
  const toast = useToast();
  const ref = workspaceRef(view.project);
  const step = new URLSearchParams(location.search).get("step") === "team" ? "team" : "agent";
  const toTeam = () => navigate(`/p/${ref}/setup?step=team`, { replace: true });
  const finish = () => navigate(`/p/${ref}/home`, { replace: true });

  return (
    <div className="page-column setup-page gap-4">
      <StepList current={step === "team" ? 3 : 2} />
      {step === "agent" ? (
        <NewAgentWizard
          setup={{
            step: 2,
            of: 3,
            onDone: () => {
              toast("Your agent is in. Say hello in the chat.");
              toTeam();
            },
            onSkip: toTeam,
          }}
        />
      ) : (
        <TeamStep onFinish={finish} />
      )}
    </div>
  );
}
