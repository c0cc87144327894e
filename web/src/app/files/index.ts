// Stored files as every screen shows them: kinds and labels, icons, the attachment list, stable links.
export { AttachmentList, aspectRatio, groupAttachments, type AttachmentListProps, type AttachmentViewers } from "./AttachmentList.js";
export { FileIcon, FolderIcon, type FileIconProps } from "./FileIcon.js";
export {
  CATEGORIES, STICKER_MAX_BYTES, canPreview, extensionOf, fileCategory, fileKindLabel, isSticker, isTextFile, modelKind, officeKind,
  type FileCategory, type ModelKind, type OfficeKind,
} from "./kinds.js";
export { linkIdentity, storageHost, useStableLink, type StableLink } from "./links.js";
export { folderDescendants, folderPath, itemCountLabel, sortFiles, type FileSortKey, type FolderLike, type SortableFile } from "./sorting.js";
export type { Attachment, AttachmentKind } from "./types.js";
export { VoiceNotePlayer } from "./VoiceNotePlayer.js";
export { waveformBars } from "./voicePlayback.js";
export { SAVED_BLOB_LIFETIME_MS, saveBlob } from "./saveBlob.js";
export { joinBytes } from "./bytes.js";
