// Polls: the composer, the card and exports.
export { PollCard, PollView, type PollCardProps, type PollViewProps } from "./PollCard.js";
export { PollComposer } from "./PollComposer.js";
export { exportPoll, layoutPoll, pollFile, wrapText, EXPORT_WIDTH } from "./exportPoll.js";
export type { PollState } from "./types.js";
