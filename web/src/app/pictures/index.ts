// Pictures that exports make: drawn in slices between frames, put together and
// encoded off the page where the engine can.
export { encodeOffPage, offPagePicture, type OffPagePicture } from "./offPage.js";
export { cancelled, EXPORT_CANCELLED, Slicer, type ExportRun } from "./slices.js";
export type { PictureType } from "./protocol.js";
