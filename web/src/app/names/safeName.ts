// Names from outside (files, folders, boards) shown so that they read as the
// characters they hold: a bidirectional override cannot turn "invoice‮fdp.exe"
// into "invoiceexe.pdf", and a line break or bell cannot hide in a name.

/** Control characters: C0, DEL, C1 and the Unicode line and paragraph separators. */
const CONTROL = /[\u0000-\u001f\u007f-\u009f\u2028\u2029]/u;
/** Bidirectional marks, embeddings, overrides and isolates. */
const BIDI = /^[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]$/u;
const FORMAT = /^\p{Cf}$/u;
const ZWNJ = 0x200c;
const ZWJ = 0x200d;
// Joiners do real work between the letters of scripts that join and inside emoji
// sequences; between Latin letters or at an edge they only hide something.
const JOINS = /^(?:[\p{M}\p{Extended_Pictographic}\p{Emoji_Modifier}\ufe0f]|(?![\p{Script=Latin}\p{Script=Common}])\p{L})$/u;

// Written out as code points, which every font can draw (the control pictures
// block, for one, is missing from many).
const codePoint = (char: string) => `[U+${char.codePointAt(0)!.toString(16).toUpperCase().padStart(4, "0")}]`;

/**
 * The name as it may be shown: control characters and bidirectional controls as
 * their code points ("[U+202E]"), other invisible format characters dropped
 * (joiners stay where they join letters of a joining script or emoji).
 */
export function safeName(name: string): string {
  const chars = Array.from(name);
  let out = "";
  for (let i = 0; i < chars.length; i++) {
    const char = chars[i]!;
    if (CONTROL.test(char) || BIDI.test(char)) out += codePoint(char);
    else if (FORMAT.test(char)) {
      const code = char.codePointAt(0)!;
      const joins = (code === ZWJ || code === ZWNJ) && JOINS.test(chars[i - 1] ?? "") && JOINS.test(chars[i + 1] ?? "");
      if (joins) out += char;
    } else out += char;
  }
  return out;
}

/**
 * The name a download is saved under: control and invisible format characters become
 * "_", so the saved file cannot read as another type in a file manager either.
 */
export function savedName(name: string): string {
  return Array.from(name, (char) => (CONTROL.test(char) || BIDI.test(char) || (FORMAT.test(char) && !/[\u200c\u200d]/u.test(char)) ? "_" : char)).join("");
}

/** Whether the name holds a control character (which no name the client makes or sends may). */
export const hasControlCharacter = (name: string): boolean => CONTROL.test(name);

export const CONTROL_IN_NAME = "A name can't contain control characters, such as line breaks or tabs. Remove them and try again.";

/** The sentence refusing a typed name, or null when it may be used. */
export function nameProblem(name: string): string | null {
  return hasControlCharacter(name) ? CONTROL_IN_NAME : null;
}

/** The sentence refusing a picked file (or a folder it comes in) by its name, or null when it may be sent. */
export function fileNameProblem(name: string): string | null {
  return hasControlCharacter(name)
    ? `The name of ${safeName(name)} contains a control character, such as a line break. Rename it and try again.`
    : null;
}
