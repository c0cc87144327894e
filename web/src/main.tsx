// Must run before anything can insert a style element.
import "./app/styleNonce";
import "./app/desktop/boot";
import "./styles/tokens.css";
// The shared pieces come before every feature's sheet, so a feature's own rule wins.
import "./app/ui/panel.css";
import "./app/ui/tabs.css";
import "./app/ui/toolbar.css";
import "./app/ui/popover.css";
import "./app/ui/card.css";
import "./app/ui/list.css";
import "./app/ui/empty.css";
import "./app/ui/layout.css";
import "./app/ui/text.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./wiring/App";
import { recordArrival } from "./app/accounts";
import { publicHostRedirect, removeManifestOnPublicHost } from "./app/publicSite";

// Where a visitor came from is kept only with their consent, so it is read again
// once they choose.
recordArrival();
window.addEventListener("vorpin:cookie-choice", () => recordArrival());

// The public site is not installable, and its hosts serve only the public pages:
// any other address goes to the web app origin before anything mounts.
removeManifestOnPublicHost();
const container = publicHostRedirect() ? null : document.getElementById("root");
if (container) {
  createRoot(container).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
