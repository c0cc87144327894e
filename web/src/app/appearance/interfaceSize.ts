// Text size and spacing, chosen per person on this device and applied as the
// root's "interface-size" attribute (the tokens scale by it).
import { useSyncExternalStore } from "react";

export const interfaceSizes = [
  { key: "small", label: "Small" },
  { key: "compact", label: "Compact" },
  { key: "regular", label: "Regular" },
  { key: "extra-space", label: "Extra space" },
] as const;

export type InterfaceSize = (typeof interfaceSizes)[number]["key"];

export const INTERFACE_SIZE_EVENT = "vorpin-interface-size";
const KEY_PREFIX = "vorpin.interface-size.";
const isSize = (value: unknown): value is InterfaceSize => interfaceSizes.some((s) => s.key === value);

let owner: string | null = null;
let size: InterfaceSize = "regular";
const listeners = new Set<() => void>();
let watching = false;

function read(person: string | null): InterfaceSize {
  if (!person) return "regular";
  try {
    const value = localStorage.getItem(KEY_PREFIX + person);
    return isSize(value) ? value : "regular";
  } catch {
    return "regular";
  }
}

function apply(next: InterfaceSize): void {
  size = next;
  document.documentElement.setAttribute("data-interface-size", next);
  for (const listener of [...listeners]) listener();
  window.dispatchEvent(new CustomEvent(INTERFACE_SIZE_EVENT, { detail: next }));
}

function watch(): void {
  if (watching) return;
  watching = true;
  window.addEventListener("storage", (event) => {
    if (owner && (event.key === null || event.key === KEY_PREFIX + owner)) apply(read(owner));
  });
}

/** Set by the sign-in layer: the signed-in person (null when signed out), whose size then applies. */
export function setInterfaceSizeOwner(person: string | null): void {
  watch();
  if (person === owner && document.documentElement.hasAttribute("data-interface-size")) return;
  owner = person;
  apply(read(person));
}

/** Applies the size, stores it for the owner (when one is known) and announces it. */
export function setInterfaceSize(next: InterfaceSize): void {
  if (!isSize(next)) return;
  if (owner) {
    try {
      localStorage.setItem(KEY_PREFIX + owner, next);
    } catch {
      // Still applied for this page.
    }
  }
  apply(next);
}

export function useInterfaceSize(): InterfaceSize {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => size,
  );
}
