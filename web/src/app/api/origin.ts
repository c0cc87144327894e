// The service's address is a build setting; without one the client talks to
// the local stand-in.
const DEVELOPMENT_ORIGIN = "http://127.0.0.1:8787";

function readOrigin(value: unknown): string {
  if (typeof value !== "string" || value.trim() === "") return DEVELOPMENT_ORIGIN;
  // Only the origin counts: a stray path or trailing "/" would double up with
  // the API base.
  return new URL(value.trim()).origin;
}

export const apiOrigin: string = readOrigin(import.meta.env.VITE_API_ORIGIN);

/** The REST base every service address starts with. */
export const apiBase: string = apiOrigin + "/api/v1";
