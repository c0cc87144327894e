// Build settings the sign-in screens need.

function origin(value: unknown): string | null {
  if (typeof value !== "string" || value.trim() === "") return null;
  try {
    return new URL(value.trim()).origin;
  } catch {
    return null;
  }
}

/** Where sign-in links lead when they are asked for inside the shell. */
export const webAppOrigin: string | null = origin(import.meta.env.VITE_WEB_APP_ORIGIN);

/** The service's site domain, named when the browser blocks a pop-up. */
export const siteDomain: string =
  typeof import.meta.env.VITE_PUBLIC_HOST === "string" && import.meta.env.VITE_PUBLIC_HOST.trim() !== ""
    ? import.meta.env.VITE_PUBLIC_HOST.trim()
    : "vorpin.io";
