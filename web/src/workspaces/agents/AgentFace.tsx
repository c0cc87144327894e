import "./agents.css";

export const agentFaceNames = ["smiling", "winking", "one big eye", "sleepy"] as const;

export interface AgentFaceProps {
  face?: number;
  size?: number;
  /** Names the face for screen readers; without it the face is hidden from them. */
  title?: string;
}

const MOUTH = "M8 15c1.2 1.8 6.8 1.8 8 0";

function Drawing({ face }: { face: number }) {
  switch (face) {
    case 1:
      return (
        <>
          <circle cx="8" cy="10" r="2.2" fill="currentColor" stroke="none" />
          <path d="M13.5 10.5c1-1.2 2.6-1.2 3.6 0" />
          <path d={MOUTH} />
        </>
      );
    case 2:
      return (
        <>
          <circle cx="12" cy="10" r="4" fill="currentColor" stroke="none" />
          <circle cx="12" cy="10" r="1.4" fill="var(--color-agent)" stroke="none" />
          <path d="M10 17.5h4" />
        </>
      );
    case 3:
      return (
        <>
          <path d="M6.5 10.5c1-1.3 2.6-1.3 3.6 0" />
          <path d="M13.9 10.5c1-1.3 2.6-1.3 3.6 0" />
          <path d="M10 16.5h4" />
        </>
      );
    default:
      return (
        <>
          <circle cx="8" cy="10" r="2.2" fill="currentColor" stroke="none" />
          <circle cx="16" cy="10" r="2.2" fill="currentColor" stroke="none" />
          <path d={MOUTH} />
        </>
      );
  }
}

/** An agent's drawn face, shown wherever a person would have an avatar. */
export function AgentFace({ face = 0, size = 36, title }: AgentFaceProps) {
  const drawn = Number.isInteger(face) && face >= 0 && face <= 3 ? face : 0;
  return (
    <span
      className="agent-face inline-row justify-center no-shrink text-white"
      role={title ? "img" : undefined}
      aria-label={title}
      aria-hidden={title ? undefined : true}
      data-face={drawn}
      style={{ width: size, height: size, borderRadius: size * 0.32 }}
    >
      <svg
        viewBox="0 0 24 24"
        width={size * 0.62}
        height={size * 0.62}
        fill="none"
        stroke="currentColor"
        strokeWidth={2.4}
        strokeLinecap="round"
        strokeLinejoin="round"
        aria-hidden
      >
        <Drawing face={drawn} />
      </svg>
    </span>
  );
}
