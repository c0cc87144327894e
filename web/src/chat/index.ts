// What other features use of chat.
export { MediaViewer, type MediaViewerProps } from "./message/MediaViewer.js";
