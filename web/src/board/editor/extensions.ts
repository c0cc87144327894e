// The board features that hang into the editor, one line each.
import { agentsExtension } from "../agents/extension.js";
import { liveCardsExtension } from "../cards/extension.js";
import type { BoardExtension } from "./slots.js";
import { meetingTools } from "../meeting/meetingTools.js";

export const BOARD_EXTENSIONS: readonly BoardExtension[] = [meetingTools, liveCardsExtension, agentsExtension];
