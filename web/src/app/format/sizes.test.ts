import { describe, expect, it } from "vitest";
import { extensionLabel, fileKindOfMime, formatBytes } from "./sizes";

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "2 KB"],
    [1535, "1 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [5_242_880, "5.0 MB"],
    [10_485_759, "10.0 MB"],
    [10_485_760, "10 MB"],
    [20_971_520, "20 MB"],
    [1_073_741_823, "1024 MB"],
    [1_073_741_824, "1.0 GB"],
    [5_905_580_032, "5.5 GB"],
  ])("%d bytes -> %s", (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });
});

describe("extensionLabel", () => {
  it.each([
    ["report.pdf", "PDF"],
    ["archive.tar.gz", "GZ"],
    ["slides.pptx", "PPTX"],
    ["notes.markdown", "FILE"],
    ["README", "FILE"],
    ["trailing.", "FILE"],
    [".env", "ENV"],
  ])("%s -> %s", (name, label) => {
    expect(extensionLabel(name)).toBe(label);
  });
});

describe("fileKindOfMime", () => {
  it.each([
    ["image/jpeg", "photo"],
    ["image/avif", "photo"],
    ["image/svg+xml", "file"],
    ["video/quicktime", "video"],
    ["video/x-m4v", "video"],
    ["video/x-matroska", "file"],
    ["application/pdf", "document"],
    ["text/csv", "document"],
    ["text/plain; charset=utf-8", "document"],
    ["application/vnd.openxmlformats-officedocument.wordprocessingml.document", "document"],
    ["application/vnd.ms-excel", "file"],
    ["text/html", "file"],
    ["", "file"],
  ])("%s -> %s", (mime, kind) => {
    expect(fileKindOfMime(mime)).toBe(kind);
  });
});
