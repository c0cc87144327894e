import { useCallback, useEffect, useRef, useState } from "react";
import { currentScreen, recordClientEvent } from "../../app/api/index.js";
import { useAuth } from "../../app/accounts/index.js";
import { isDesktopShell } from "../../app/desktop/index.js";
import { operate } from "../../app/desktop/operations.js";
import { OPEN_FEEDBACK_EVENT } from "../../app/sync/index.js";
import { useProjectList } from "../../app/workspaces/index.js";
import { captureFeedbackScreenshot, ScreenChanged } from "./capture/screenshot.js";
import { diagnosticsSnapshot, shellBuild, webBuild } from "./diagnostics.js";
import {
  type Draft, type FeedbackRequest, feedbackScreenKey, incidentKey, resolveSpace, resolveWorkspace, reusableDraft, unresolvedScreen,
} from "./drafts.js";
import { FeedbackPanel } from "./FeedbackPanel.js";
import "./feedback.css";

export const CAPTURE_FAILED = "Vorpin could not capture the screen. Retry the screenshot to send this report.";
export const CAPTURE_ELSEWHERE = "Return to the screen where you opened Feedback, then retry the screenshot.";

const screenKeyNow = () => feedbackScreenKey(window.location.pathname, window.location.search);

/** The client's build: the shell's version when it reads well, else the build's own. */
function useBuild(): string {
  const [build, setBuild] = useState(webBuild);
  useEffect(() => {
    if (!isDesktopShell) return;
    void operate("plugin:app|version").then((v) => setBuild(shellBuild(v, webBuild())), () => {});
  }, []);
  return build;
}

/** The feedback drafts and panels of the tab's signed-in account. */
export function FeedbackHost({ uid }: { uid: string }) {
  const { projects } = useProjectList();
  const build = useBuild();
  const [drafts, setDrafts] = useState<Draft[]>([]);
  const [active, setActive] = useState<string | null>(null);
  const [shown, setShown] = useState(false);
  const capturing = useRef(false);
  const latest = useRef({ drafts, projects, build });
  latest.current = { drafts, projects, build };

  const update = (key: string, change: Partial<Draft>) => setDrafts((list) => list.map((d) => (d.key === key ? { ...d, ...change } : d)));

  const shoot = useCallback(async (draft: Draft) => {
    if (capturing.current) return;
    capturing.current = true;
    update(draft.key, { capture: { status: "capturing" } });
    try {
      const shot = await captureFeedbackScreenshot(draft.screenKey, screenKeyNow);
      update(draft.key, { capture: { status: "ready", image: shot.image, omitted: shot.omitted } });
    } catch (failure) {
      const elsewhere = failure instanceof ScreenChanged || screenKeyNow() !== draft.screenKey;
      update(draft.key, { capture: { status: "failed", message: elsewhere ? CAPTURE_ELSEWHERE : CAPTURE_FAILED } });
    } finally {
      capturing.current = false;
    }
  }, []);

  useEffect(() => {
    const open = (event: Event) => {
      const request = (event as CustomEvent<FeedbackRequest>).detail;
      if (!request || request.account !== uid || capturing.current) return;
      const { drafts: list, projects: listed, build: version } = latest.current;
      const { pathname, search } = window.location;
      const workspace = resolveWorkspace(request.workspace, pathname, listed);
      const spaceId = resolveSpace(request.spaceId, search);
      const unresolved = !spaceId && unresolvedScreen(pathname, search);
      const scopeKey = (workspace ?? "") + "/" + (spaceId ?? "") + (unresolved ? "/unresolved" : "");
      const existing = reusableDraft(list, request, scopeKey);
      if (existing) {
        setActive(existing.key);
        setShown(true);
        return;
      }
      const draft: Draft = {
        key: crypto.randomUUID(),
        scopeKey,
        incidentKey: incidentKey(request),
        origin: { workspace, spaceId, unresolved, request },
        context: diagnosticsSnapshot({ uid, build: version, incident: request.syncIncident }),
        screenKey: screenKeyNow(),
        capture: { status: "capturing" },
        reportId: crypto.randomUUID(),
      };
      setDrafts((all) => [...all, draft]);
      setActive(draft.key);
      setShown(true);
      void shoot(draft);
    };
    window.addEventListener(OPEN_FEEDBACK_EVENT, open);
    return () => window.removeEventListener(OPEN_FEEDBACK_EVENT, open);
  }, [uid, shoot]);

  // Window errors and unhandled rejections become client events of the screen they happened on.
  useEffect(() => {
    const note = () => recordClientEvent(uid, currentScreen(), { source: "client", operation: "client_error", outcome: "failed", code: "error" });
    window.addEventListener("error", note);
    window.addEventListener("unhandledrejection", note);
    return () => {
      window.removeEventListener("error", note);
      window.removeEventListener("unhandledrejection", note);
    };
  }, [uid]);

  const current = drafts.find((d) => d.key === active) ?? null;
  const panelShown = shown && current !== null && current.capture.status !== "capturing";
  useEffect(() => {
    const root = document.documentElement;
    if (panelShown) root.setAttribute("data-feedback-open", "");
    else root.removeAttribute("data-feedback-open");
    return () => root.removeAttribute("data-feedback-open");
  }, [panelShown]);

  const hide = useCallback(() => setShown(false), []);
  return (
    <>
      {drafts.map((draft) => (
        <FeedbackPanel
          key={draft.key}
          draft={draft}
          visible={panelShown && draft.key === active}
          build={build}
          clientVersion={(isDesktopShell ? "Desktop " : "Web ") + build}
          siblings={drafts.filter((d) => d.scopeKey === draft.scopeKey)}
          onChoose={setActive}
          onHide={hide}
          onDiscard={() => {
            setDrafts((list) => list.filter((d) => d.key !== draft.key));
            setShown(false);
          }}
          onRetryScreenshot={() => void shoot(draft)}
        />
      ))}
    </>
  );
}

/** Always mounted: the feedback host of the signed-in account. */
export function FeedbackMount() {
  const { state } = useAuth();
  if (state.status !== "signedIn") return null;
  return <FeedbackHost key={state.uid} uid={state.uid} />;
}
