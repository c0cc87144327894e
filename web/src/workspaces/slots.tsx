// Seats for providers of later parts: the frame mounts them now so screens can
// rely on the contexts; quick add and time tracking fill them in.
import { type ComponentType, createContext, type ReactNode, Suspense, useCallback, useContext, useEffect, useMemo, useState } from "react";
import { QUICK_CREATE_EVENT } from "../app/chrome/index.js";

export interface QuickCreateSeed {
  title?: string;
  notes?: string;
}

export interface QuickCreateValue {
  /** Whether quick add may be offered here. */
  enabled: boolean;
  open(seed?: QuickCreateSeed): void;
}

export interface QuickAddDialogProps {
  projectKey: string;
  scope: string;
  seed: QuickCreateSeed;
  close(): void;
}

/** The quick-add dialog; the task feature fills it in. */
export const QuickAddSlot = createContext<ComponentType<QuickAddDialogProps> | null>(null);

/** Whether a key press in the page should open quick add: "c" outside fields and dialogs. */
export function opensQuickAdd(event: KeyboardEvent): boolean {
  if (event.key !== "c" && event.key !== "C") return false;
  if (event.metaKey || event.ctrlKey || event.altKey || event.defaultPrevented) return false;
  const el = document.activeElement;
  if (el instanceof HTMLElement && (el.matches("input, textarea, select") || el.isContentEditable)) return false;
  return document.querySelector('[aria-modal="true"]') === null;
}

const QuickCreateContext = createContext<QuickCreateValue>({ enabled: false, open: () => {} });

export function useQuickCreate(): QuickCreateValue {
  return useContext(QuickCreateContext);
}

/**
 * Quick add for people who may work here: the key "c", the palette's "New
 * task" (its event names the workspace) and any screen's `open`.
 */
export function QuickCreateProvider({ projectKey, scope, enabled, children }: { projectKey: string; scope: string; enabled: boolean; children?: ReactNode }) {
  const Dialog = useContext(QuickAddSlot);
  const [seed, setSeed] = useState<QuickCreateSeed | null>(null);
  const usable = enabled && Dialog !== null;
  const open = useCallback((next: QuickCreateSeed = {}) => {
    if (usable) setSeed(next);
  }, [usable]);
  useEffect(() => {
    if (!usable) return;
    const onKey = (event: KeyboardEvent) => {
      if (!opensQuickAdd(event)) return;
      event.preventDefault();
      setSeed({});
    };
    const onAsk = (event: Event) => {
      const key = (event as CustomEvent<{ projectKey?: string } | undefined>).detail?.projectKey;
      // The palette names the workspace by its reference: short id, then the name's slug.
      if (!key || key === projectKey || key.startsWith(projectKey + "-")) setSeed({});
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener(QUICK_CREATE_EVENT, onAsk);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener(QUICK_CREATE_EVENT, onAsk);
    };
  }, [usable, projectKey]);
  const value = useMemo<QuickCreateValue>(() => ({ enabled, open }), [enabled, open]);
  return (
    <QuickCreateContext.Provider value={value}>
      {children}
      {seed && Dialog ? (
        <Suspense fallback={null}>
          <Dialog projectKey={projectKey} scope={scope} seed={seed} close={() => setSeed(null)} />
        </Suspense>
      ) : null}
    </QuickCreateContext.Provider>
  );
}

/** The running timer's chip in the header's actions; the time tracking feature fills it in. */
export const TimerChipSlot = createContext<ComponentType | null>(null);
