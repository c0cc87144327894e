// Files: the workspace's files page, My Files and transfers, the shared pages and the viewers.
// The screens load on first use; only the incoming-transfer prompt is always here.
export { DocumentPreviewTile, DriveFolderDialog, FilePreview, FilesPage, ModelPreview, ModelViewer, MyFilesPage, PublicSharePage, ShareButton, SharedItemPage } from "./pages.js";
export { IncomingTransferPrompt } from "./myfiles/IncomingTransferPrompt.js";
export { DocViewer, TextViewer } from "./viewers/lazy.js";
export type { PreviewFile } from "./myfiles/FilePreview.js";
export type { ShareButtonProps } from "./sharing/ShareDialog.js";
