// The whiteboard feature: loaded on first use, never with the entry chunk.
export { BoardPage } from "./BoardPage.js";
export { BoardsPage } from "./page/BoardsPage.js";
