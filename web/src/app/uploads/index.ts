export {
  UPLOAD_CHUNK_BYTES,
  UPLOAD_FAILED_MESSAGE,
  UPLOAD_FAILURES_ALLOWED,
  UPLOAD_REFUSED_MESSAGE,
  UploadNetworkError,
  UploadRefusedError,
  UploadStatusError,
  chunkRange,
  isRefusalStatus,
  offsetFromRange,
  probeUploadOffset,
  resumableUpload,
  retryWaitMs,
  sendUploadChunk,
  sizeBucket,
  type ChunkAnswer,
} from "./resumable.js";
export { canRecordVoice, mediaMetadata, thumbSize, type MediaFacts } from "./media.js";
export { workspaceUpload, type UploadRequest, type UploadTicket } from "./workspaceUpload.js";
