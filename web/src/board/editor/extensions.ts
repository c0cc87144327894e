// The board features that hang into the editor, one line each.
import { agentsExtension } from "../agents/extension.js";
import { liveCardsExtension } from "../cards/extension.js";
import type { BoardExtension } from "./slots.js";

export const BOARD_EXTENSIONS: readonly BoardExtension[] = [liveCardsExtension, agentsExtension];
