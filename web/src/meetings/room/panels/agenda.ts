// An agenda's points: one a line, list markers removed, blank lines dropped.

const MARKER = /^\s*(?:[-*•]|\d+[.)])\s*/;

export function agendaLines(agenda: string | null | undefined): string[] {
  if (!agenda) return [];
  return agenda.split(/\r?\n/).map((line) => line.replace(MARKER, "").trim()).filter((line) => line !== "");
}
