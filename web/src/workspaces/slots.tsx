// Quick add's seat: the frame mounts it now so screens can rely on the context;
// quick add fills it in.
import { createContext, type ReactNode, useContext, useMemo } from "react";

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
