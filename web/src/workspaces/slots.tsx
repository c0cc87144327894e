// Seats for providers of later parts: the frame mounts them now so screens can
// rely on the contexts; quick add and time tracking fill them in.
import { type ComponentType, createContext, type ReactNode, useContext, useMemo } from "react";

export interface QuickCreateValue {
  /** Whether quick add may be offered here. */
  enabled: boolean;
  open(): void;
}

const QuickCreateContext = createContext<QuickCreateValue>({ enabled: false, open: () => {} });

export function useQuickCreate(): QuickCreateValue {
  return useContext(QuickCreateContext);
}

/** Quick add's seat: enabled only for people who may work here; opening does nothing until quick add lands. */
export function QuickCreateProvider({ enabled, children }: { enabled: boolean; children?: ReactNode }) {
  const value = useMemo<QuickCreateValue>(() => ({ enabled, open: () => {} }), [enabled]);
  return <QuickCreateContext.Provider value={value}>{children}</QuickCreateContext.Provider>;
}

/** The running timer's chip in the header's actions; the time tracking feature fills it in. */
export const TimerChipSlot = createContext<ComponentType | null>(null);
