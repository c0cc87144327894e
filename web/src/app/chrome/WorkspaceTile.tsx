import "./chrome.css";

export interface WorkspaceTileProps {
  initials: string;
  color?: string;
  size?: number;
  current?: boolean;
}

/** A workspace's square tile with its initials. */
export function WorkspaceTile({ initials, color = "neutral", size = 52, current = false }: WorkspaceTileProps) {
  return (
    <span
      className={"workspace-tile no-shrink ink tile-" + color + (current ? " is-current" : "")}
      aria-hidden
      style={{ width: size, height: size, fontSize: size * 0.35 }}
    >
      {initials}
    </span>
  );
}

/** A tile's accessible name: what it stands for, then the initials it shows. */
export function tileLabel(name: string, initials: string): string {
  const shown = initials.trim();
  return shown === "" || name.trim().toLowerCase() === shown.toLowerCase() ? name : `${name}, ${shown}`;
}

export interface VisibilityLabelProps {
  visibility?: string;
  extra?: string;
}

export function visibilityText(visibility: string | undefined, extra?: string): string {
  const word = visibility === "public" ? "Public" : "Private";
  return extra ? word + " · " + extra : word;
}

export function VisibilityLabel({ visibility, extra }: VisibilityLabelProps) {
  return <span className="quiet text-13">{visibilityText(visibility, extra)}</span>;
}
