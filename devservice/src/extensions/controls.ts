// Test controls of skills and tools: the switches of the provider sign-ins and the
// GitHub app, the outside addresses a test server may have, and held payments.
import { badRequest } from "../errors.js";
import { object } from "../routes/input.js";
import type { ExtensionsRuntime } from "./runtime.js";

export function extensionControls(runtime: ExtensionsRuntime) {
  return {
    "GET /extensions": () => ({ providers_origin: runtime.pages.origin, switches: runtime.switches }),
    "PUT /extensions/switches": (body: unknown) => {
      const b = object(body);
      for (const [key, name] of [["github_app", "githubApp"], ["google", "google"], ["microsoft", "microsoft"], ["hold_payments", "holdPayments"]] as const) {
        if (b[key] === undefined) continue;
        if (typeof b[key] !== "boolean") throw badRequest(`${key} is true or false.`);
        runtime.switches[name] = b[key] as boolean;
      }
      return { switches: runtime.switches };
    },
    "PUT /extensions/trusted-origins": (body: unknown) => {
      const origins = object(body).origins;
      if (!Array.isArray(origins) || !origins.every((o) => typeof o === "string" && /^https?:\/\/[^/?#]+$/.test(o))) throw badRequest('"origins" lists origins.');
      runtime.trusted.set(origins as string[]);
      return { origins };
    },
    "POST /extensions/confirm-payments": () => ({ confirmed: runtime.pages.confirmHeld() }),
  };
}
