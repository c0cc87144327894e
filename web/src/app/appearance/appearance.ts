// How the client looks on this device: "light", "dark" or "system" (nothing
// stored), applied to the root element and the page's theme colour. The entry
// page's script applies the same rule before the first paint.
export type AppearanceChoice = "system" | "light" | "dark";

export const APPEARANCE_KEY = "vorpin.appearance";
export const APPEARANCE_EVENT = "vorpin-appearance";
const THEME_COLOURS = { dark: "#111014", light: "#FAFAF8" } as const;
const DARK_QUERY = "(prefers-color-scheme: dark)";

export function readAppearance(): AppearanceChoice {
  try {
    const value = localStorage.getItem(APPEARANCE_KEY);
    return value === "light" || value === "dark" ? value : "system";
  } catch {
    return "system";
  }
}

function systemDark(): boolean {
  try {
    return window.matchMedia(DARK_QUERY).matches;
  } catch {
    return false;
  }
}

export function resolvedTheme(choice: AppearanceChoice = readAppearance()): "light" | "dark" {
  return choice === "system" ? (systemDark() ? "dark" : "light") : choice;
}

/** Puts the theme of `choice` on the page. */
export function applyAppearance(choice: AppearanceChoice = readAppearance()): void {
  const theme = resolvedTheme(choice);
  const root = document.documentElement;
  root.setAttribute("data-theme", theme);
  root.style.colorScheme = theme;
  for (const meta of document.querySelectorAll<HTMLMetaElement>('meta[name="theme-color"]')) meta.content = THEME_COLOURS[theme];
}

/** Stores the choice ("system" removes it) and applies it at once; a storage failure still applies it for this page. */
export function setAppearance(choice: AppearanceChoice): void {
  try {
    if (choice === "system") localStorage.removeItem(APPEARANCE_KEY);
    else localStorage.setItem(APPEARANCE_KEY, choice);
  } catch {
    // The choice still holds for this page.
  }
  current = choice;
  applyAppearance(choice);
  window.dispatchEvent(new CustomEvent(APPEARANCE_EVENT, { detail: choice }));
}

let current: AppearanceChoice = "system";
let started = false;

export function currentAppearance(): AppearanceChoice {
  return started ? current : readAppearance();
}

/** Follows the system's switch while on "system", and choices made in other tabs. Once per page. */
export function startAppearance(): void {
  if (started) return;
  started = true;
  current = readAppearance();
  applyAppearance(current);
  try {
    window.matchMedia(DARK_QUERY).addEventListener("change", () => {
      if (current === "system") applyAppearance("system");
    });
  } catch {
    // No media queries: the stored choice is all there is.
  }
  window.addEventListener("storage", (event) => {
    if (event.key !== null && event.key !== APPEARANCE_KEY) return;
    current = readAppearance();
    applyAppearance(current);
    window.dispatchEvent(new CustomEvent(APPEARANCE_EVENT, { detail: current }));
  });
}
