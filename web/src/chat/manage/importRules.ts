// What the import dialog checks before anything is sent: the file's size, and
// for a ZIP its entries and unpacked size, read from its directory without inflating it.
import { Unzip, UnzipInflate } from "fflate";

export const IMPORT_FILE_LIMIT = 12_582_912;
export const ZIP_ENTRY_LIMIT = 2_000;
export const ZIP_UNPACKED_LIMIT = 64 * 1024 * 1024;

export const TOO_LARGE = "Choose an export under 12 MB.";
export const UNREADABLE = "Could not read this file.";
export const ZIP_TOO_LARGE = "This archive unpacks to more than 64 MB or holds too many files. Export a smaller range and try again.";
export const NOT_A_ZIP = "This file is not a ZIP export.";

export type ImportFormat = "slack" | "teams";

/** Sizes a ZIP's entries claim in its central directory, without inflating anything. */
export function zipDirectory(bytes: Uint8Array): { entries: number; unpacked: number } | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  // The end-of-directory record sits in the last 22 to 65,557 bytes.
  const floor = Math.max(0, bytes.length - 65_557);
  let end = -1;
  for (let i = bytes.length - 22; i >= floor; i--) {
    if (view.getUint32(i, true) === 0x06054b50) {
      end = i;
      break;
    }
  }
  if (end < 0) return null;
  const count = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  let unpacked = 0;
  for (let n = 0; n < count; n++) {
    if (at + 46 > bytes.length || view.getUint32(at, true) !== 0x02014b50) return null;
    unpacked += view.getUint32(at + 24, true);
    at += 46 + view.getUint16(at + 28, true) + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
  }
  return { entries: count, unpacked };
}

/**
 * Streams the archive through the inflater and stops at the limits: a directory
 * can lie about sizes, so what is actually unpacked is counted too.
 */
export function checkZip(bytes: Uint8Array): string | null {
  const directory = zipDirectory(bytes);
  if (!directory) return NOT_A_ZIP;
  if (directory.entries > ZIP_ENTRY_LIMIT || directory.unpacked > ZIP_UNPACKED_LIMIT) return ZIP_TOO_LARGE;
  let unpacked = 0;
  let entries = 0;
  let over = false;
  const unzip = new Unzip((file) => {
    if (over) return;
    if (++entries > ZIP_ENTRY_LIMIT) {
      over = true;
      return;
    }
    file.ondata = (error, chunk) => {
      if (error || over) return;
      unpacked += chunk.length;
      if (unpacked > ZIP_UNPACKED_LIMIT) {
        over = true;
        file.terminate();
      }
    };
    file.start();
  });
  unzip.register(UnzipInflate);
  try {
    const step = 256 * 1024;
    for (let i = 0; i < bytes.length && !over; i += step) unzip.push(bytes.subarray(i, i + step), i + step >= bytes.length);
  } catch {
    return over ? ZIP_TOO_LARGE : NOT_A_ZIP;
  }
  return over ? ZIP_TOO_LARGE : null;
}

export function base64Of(bytes: Uint8Array): string {
  let text = "";
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) text += String.fromCharCode(...bytes.subarray(i, i + step));
  return btoa(text);
}

/** The file's bytes ready to send, or the sentence that stops it; nothing is sent on a sentence. */
export async function readImportFile(file: Blob, format: ImportFormat): Promise<{ base64: string } | { error: string }> {
  if (file.size > IMPORT_FILE_LIMIT) return { error: TOO_LARGE };
  let bytes: Uint8Array;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch {
    return { error: UNREADABLE };
  }
  if (format === "slack") {
    const problem = checkZip(bytes);
    if (problem) return { error: problem };
  }
  return { base64: base64Of(bytes) };
}
