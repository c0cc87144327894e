// The import's zip reading in the browser: the client's streaming reader with
// its caps, or (for comparison) the whole file unzipped at once.
import { readImportFile } from "../../web/src/tasks/import/readImportFile.js";

async function wholeFile(file: File): Promise<number> {
  const { unzipSync } = await import("fflate");
  const entries = unzipSync(new Uint8Array(await file.arrayBuffer()), { filter: (f) => f.name.toLowerCase().endsWith(".csv") });
  const table = Object.entries(entries).find(([name]) => name.toLowerCase().endsWith("_all.csv"))!;
  return new TextDecoder().decode(table[1]).length;
}

async function run(how: "stream" | "whole"): Promise<{ ms: number; chars: number; text?: string }> {
  const file = (document.getElementById("file") as HTMLInputElement).files![0]!;
  const start = performance.now();
  if (how === "whole") return { chars: await wholeFile(file), ms: performance.now() - start };
  const table = await readImportFile(file);
  return { chars: table.text.length, ms: performance.now() - start, text: table.text };
}

Object.assign(window, { importBench: run });
document.title = "ready";
