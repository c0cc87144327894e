import "./logo.css";

// Rotation in degrees and lift in em of each letter, by position.
const TILTS: readonly [number, number][] = [
  [-5.6, -0.053],
  [2.8, 0.021],
  [-2.1, -0.021],
  [3.5, 0.032],
  [-2.8, -0.032],
  [2.1, 0.014],
];

export function Logo({ size = 28 }: { size?: number }) {
  return (
    <span className="logo" role="img" aria-label="Vorpin" style={{ fontSize: size }}>
      {Array.from("vorpin", (letter, i) => (
        <span key={i} className="logo-letter" aria-hidden style={{ transform: `translateY(${TILTS[i]![1]}em) rotate(${TILTS[i]![0]}deg)` }}>
          {letter}
        </span>
      ))}
    </span>
  );
}
