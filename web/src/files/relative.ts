// The shared relative time, under the name the files screens use.
export { relativeTime } from "../app/format/index.js";
