// The size of a model as the viewer labels it.
/** A size label: each number with one decimal under 10, else none, joined by " × ". */
export function sizeLabel(size: [number, number, number]): string {
  return size.map((n) => (Math.abs(n) < 10 ? n.toFixed(1) : n.toFixed(0))).join(" × ");
}
