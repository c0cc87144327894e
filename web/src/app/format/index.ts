export { type DateInput, dayLabel, formatFullDateTime, formatShortDateTime, formatShortDay, formatTime, sameDay } from "./dates";
export { type FileKind, extensionLabel, fileKindOfMime, formatBytes } from "./sizes";
export { relativeTime } from "./relative";
export { formatClock, formatDuration, formatShortDuration } from "./durations";
export { type TintPair, colourForName } from "./colours";
export { agentModelLabel, formatCredits, formatMoney, formatUtcDayMonth, groupDigits } from "./credits";
