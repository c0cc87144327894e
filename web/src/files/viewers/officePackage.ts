// Office documents are ZIP packages. Before any reader sees one, it is unzipped
// here under hard caps that count the bytes actually inflated (what an entry
// declares is never trusted), and every relationship that would reach outside the
// package is removed, so a document cannot make the viewer fetch anything.
import { Unzip, UnzipInflate, UnzipPassThrough, zipSync } from "fflate";
import { joinBytes } from "../../app/files/index.js";
import { ViewerFailure } from "./failure.js";

export const PACKAGE_LIMITS = { entries: 2_048, entryBytes: 67_108_864, totalBytes: 134_217_728 } as const;
export const TOO_LARGE_SAFELY = "This document is too large to preview safely. Download it to open it locally.";
export const NOT_SAFE = "This document cannot be previewed safely. Download it to open it locally.";

export class PackageRefused extends ViewerFailure {}

export interface Limits {
  entries: number;
  entryBytes: number;
  totalBytes: number;
}

// Small pieces keep what one step may inflate bounded.
const PIECE = 16_384;

/** Every entry of the package, inflated under the caps. */
export function unzipWithin(bytes: Uint8Array, limits: Limits = PACKAGE_LIMITS, keep: (name: string) => boolean = () => true): Map<string, Uint8Array> {
  const entries = new Map<string, Uint8Array>();
  let count = 0;
  let total = 0;
  let failure: Error | null = null;
  const unzip = new Unzip();
  unzip.register(UnzipInflate);
  unzip.register(UnzipPassThrough);
  unzip.onfile = (file) => {
    if (failure) return;
    count += 1;
    if (count > limits.entries) {
      failure = new PackageRefused(TOO_LARGE_SAFELY);
      return;
    }
    const wanted = keep(file.name) && !file.name.endsWith("/");
    const parts: Uint8Array[] = [];
    let size = 0;
    file.ondata = (error, data, final) => {
      if (failure) return;
      if (error) {
        failure = new PackageRefused(NOT_SAFE);
        return;
      }
      size += data.length;
      total += data.length;
      if (size > limits.entryBytes || total > limits.totalBytes) {
        failure = new PackageRefused(TOO_LARGE_SAFELY);
        file.terminate();
        return;
      }
      if (wanted) parts.push(data);
      if (final && wanted) entries.set(file.name, joinBytes(parts, size));
    };
    file.start();
  };
  try {
    for (let at = 0; at < bytes.length && !failure; at += PIECE) {
      unzip.push(bytes.subarray(at, Math.min(bytes.length, at + PIECE)), at + PIECE >= bytes.length);
    }
  } catch (e) {
    failure ??= e instanceof PackageRefused ? e : new PackageRefused(NOT_SAFE);
  }
  if (failure) throw failure;
  if (count === 0) throw new PackageRefused(NOT_SAFE);
  return entries;
}

const OUTSIDE = /^([a-z][a-z0-9+.-]*:|\/\/|\\)/i;

/** The relationship part without any relationship that points outside the package; null when nothing changed. */
export function cleanRelationships(xml: string): string | null {
  const doc = new DOMParser().parseFromString(xml, "application/xml");
  if (doc.getElementsByTagName("parsererror").length > 0 || !doc.documentElement) throw new PackageRefused(NOT_SAFE);
  let changed = false;
  for (const rel of Array.from(doc.getElementsByTagNameNS("*", "Relationship"))) {
    const mode = rel.getAttribute("TargetMode") ?? "";
    const target = (rel.getAttribute("Target") ?? "").trim();
    if (mode.toLowerCase() === "external" || OUTSIDE.test(target)) {
      rel.parentNode?.removeChild(rel);
      changed = true;
    }
  }
  return changed ? new XMLSerializer().serializeToString(doc) : null;
}

/** The package with its outside relationships removed, zipped again when anything changed. */
export function safePackage(bytes: Uint8Array, limits: Limits = PACKAGE_LIMITS): { bytes: Uint8Array; entries: Map<string, Uint8Array> } {
  const entries = unzipWithin(bytes, limits);
  const decoder = new TextDecoder();
  const encoder = new TextEncoder();
  let changed = false;
  for (const [name, data] of entries) {
    if (!name.toLowerCase().endsWith(".rels")) continue;
    const cleaned = cleanRelationships(decoder.decode(data));
    if (cleaned !== null) {
      entries.set(name, encoder.encode(cleaned));
      changed = true;
    }
  }
  if (!changed) return { bytes, entries };
  return { bytes: zipSync(Object.fromEntries(entries)), entries };
}
