/** A refusal or failure that becomes an error answer {code, message, request_id}. */
export class ApiFailure extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
    /** Further members of the error answer (what a refusal lists). */
    readonly extra: Record<string, unknown> = {},
  ) {
    super(message);
  }
}

export const signedOut = () => new ApiFailure(401, "signed_out", "Your sign-in has ended. Sign in again.");
export const forbidden = (message = "You don't have permission to do that.") => new ApiFailure(403, "forbidden", message);
export const notFound = (message = "We couldn't find that.") => new ApiFailure(404, "not_found", message);
export const badRequest = (message: string) => new ApiFailure(400, "bad_request", message);

/** The code and sentence a bare status answers with (used for injected faults too). */
export function defaultFailure(status: number): { code: string; message: string } {
  switch (status) {
    case 400: return { code: "bad_request", message: "That request was not understood." };
    case 401: return { code: "signed_out", message: "Your sign-in has ended. Sign in again." };
    case 403: return { code: "forbidden", message: "You don't have permission to do that." };
    case 404: return { code: "not_found", message: "We couldn't find that." };
    case 409: return { code: "conflict", message: "That changed meanwhile. Reload and try again." };
    case 413: return { code: "bad_request", message: "That request is too large." };
    case 429: return { code: "rate_limited", message: "Too many requests. Wait a moment and try again." };
    default:
      return status >= 500
        ? { code: "internal", message: "Something went wrong on our side. Try again in a moment." }
        : { code: "error", message: "Something went wrong. Try again in a moment." };
  }
}
