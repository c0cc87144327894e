// What the page and the report worker say to each other.
import type { ReportPerson, TaskReport } from "./report.js";

export interface ReportAsk {
  report: TaskReport;
  /** The people of each page. */
  pages: ReportPerson[][];
  /** The generation time, already written out in the page's language. */
  generated: string;
  type: "image/png" | "image/jpeg";
  quality?: number;
}

export type ReportAnswer =
  | { kind: "page"; index: number; bytes: ArrayBuffer }
  | { kind: "unable" }
  | { kind: "failed"; step: "draw" | "encode" };
