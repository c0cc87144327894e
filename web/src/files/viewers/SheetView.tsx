import { useState } from "react";
import { SHEET_COLUMNS, type Sheet } from "./sheet.js";

export function cutNote(rows: number): string {
  return `Only the first ${rows.toLocaleString("en-US")} rows and ${SHEET_COLUMNS} columns are shown. Download the file to see the rest.`;
}

export function SheetView({ sheets }: { sheets: Sheet[] }) {
  const [open, setOpen] = useState(0);
  const sheet = sheets[open];
  return (
    <div className="max-w-full">
      {sheets.length > 1 ? (
        <div className="sheet-tabs inline-flex gap-half bg-subtle rounded-md" role="group" aria-label="Sheets">
          {sheets.map((s, i) => (
            <button className="pointer rounded-sm ink" key={i} type="button" aria-pressed={i === open} onClick={() => setOpen(i)}>
              {s.name}
            </button>
          ))}
        </div>
      ) : null}
      {!sheet || sheet.rows.length === 0 ? <p className="viewer-status quiet text-center">This sheet is empty.</p> : (
        <>
          {sheet.cut ? <p className="viewer-note rounded-sm pad-2-3 bg-marmalade-tint ink text-14">{cutNote(sheet.rows.length)}</p> : null}
          <div className="scroll">
            <table className="sheet-table bg-surface text-13">
              <tbody>
                {sheet.rows.map((row, r) => (
                  <tr key={r} className={r === 0 ? "sheet-first" : undefined}>
                    <th className="bg-subtle border-line truncate quiet text-left" scope="row">{r + 1}</th>
                    {row.map((cell, c) => (
                      <td className="border-line truncate bold text-left" key={c}>{cell}</td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        </>
      )}
    </div>
  );
}
