// Imported once by the entry script, before the first render.
import { applyDesktopStatusHeight } from "./shell.js";

applyDesktopStatusHeight();
