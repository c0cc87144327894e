// Test page of the export files: the fixtures of exportFixtures.ts with the
// client's design tokens, so the board's colours are the app's own.
import "../src/styles/tokens.css";
import { fixtureDigests } from "./exportFixtures";

Object.assign(window, { exportDigests: fixtureDigests });
const ready = document.createElement("div");
ready.id = "ready";
document.body.append(ready);
