import { type ReactNode, createContext, useCallback, useContext, useEffect, useRef, useState } from "react";
import "./toast.css";

export type Toast = (text: string) => void;

const TOAST_MS = 4000;
const FLASH_KEY = "vorpin.flash";

const ToastContext = createContext<Toast>(() => {});

export function useToast(): Toast {
  return useContext(ToastContext);
}

/** Leaves a text for the toast after the next page load (a reload or a sign-in hop). */
export function flash(text: string): void {
  try {
    sessionStorage.setItem(FLASH_KEY, text);
  } catch {
    // Without session storage the text is simply not shown.
  }
}

function takeFlash(): string | null {
  try {
    const text = sessionStorage.getItem(FLASH_KEY);
    sessionStorage.removeItem(FLASH_KEY);
    return text;
  } catch {
    return null;
  }
}

export function ToastProvider({ children }: { children?: ReactNode }) {
  // The serial makes a repeated text restart its time.
  const [shown, setShown] = useState<{ text: string; serial: number } | null>(null);
  const serial = useRef(0);

  const toast = useCallback<Toast>((text) => setShown({ text, serial: ++serial.current }), []);

  useEffect(() => {
    if (!shown) return;
    const timer = setTimeout(() => setShown(null), TOAST_MS);
    return () => clearTimeout(timer);
  }, [shown]);

  useEffect(() => {
    const stored = takeFlash();
    if (stored) toast(stored);
  }, [toast]);

  return (
    <ToastContext.Provider value={toast}>
      {children}
      <div className="toast-region" role="status" aria-live="polite">
        {shown ? <div className="toast">{shown.text}</div> : null}
      </div>
    </ToastContext.Provider>
  );
}
