import { ApiError } from "../app/api/index.js";

/** The service's message for a failure, else the screen's own sentence. */
export function errorText(failure: unknown, fallback: string): string {
  return failure instanceof ApiError && failure.message ? failure.message : fallback;
}
