// The script of "/subscription-conversion.html", built on its own as a classic
// script at a fixed address (the page has no inline script).
import { siteHosts } from "../../app/publicSite/index.js";
import { siteSettings } from "../settings.js";
import { startConversionFrame } from "./conversionFrame.js";

startConversionFrame(
  {
    origin: window.location.origin,
    parent: window.parent !== window ? window.parent : null,
    listen: (listener) => window.addEventListener("message", (event) => listener(event)),
    document,
    global: window as unknown as Record<string, unknown>,
    now: () => Date.now(),
    setTimeout: (run, ms) => window.setTimeout(run, ms),
    clearTimeout: (timer) => window.clearTimeout(timer as number),
  },
  {
    siteOrigin: siteHosts.apex ? "https://" + siteHosts.apex : null,
    webAppOrigin: siteHosts.webAppOrigin,
    adsId: siteSettings.adsId,
    conversionLabel: siteSettings.adsConversionLabel,
    tagScriptUrl: siteSettings.tagScriptUrl,
  },
);
