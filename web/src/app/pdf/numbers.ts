// Numbers as PDF text: the shortest decimal that reads back as the same double,
// never in exponent form (PDF has none).

/** Expands JavaScript's exponent form ("1e+21", "1.5e-7") into plain decimal digits. */
function plain(text: string): string {
  const at = text.indexOf("e");
  if (at < 0) return text;
  const negative = text.startsWith("-");
  const mantissa = text.slice(negative ? 1 : 0, at);
  const exponent = Number(text.slice(at + 1));
  const point = mantissa.indexOf(".");
  const digits = mantissa.replace(".", "");
  // Position of the decimal point within `digits` after shifting.
  const shift = (point < 0 ? mantissa.length : point) + exponent;
  let out: string;
  if (shift <= 0) out = "0." + "0".repeat(-shift) + digits;
  else if (shift >= digits.length) out = digits + "0".repeat(shift - digits.length);
  else out = digits.slice(0, shift) + "." + digits.slice(shift);
  return (negative ? "-" : "") + out;
}

export function pdfNumber(value: number): string {
  if (!Number.isFinite(value)) throw new RangeError(`A PDF number must be finite, not ${value}.`);
  return plain(String(value));
}
