import { Clock, Folder, House, ListChecks, type LucideIcon, MessagesSquare, Presentation, Video } from "lucide-react";
import type { ReactNode } from "react";
import { Link } from "react-router";
import { SectionBadge } from "./badges.js";
import { SidebarToggle } from "./sidebarState.js";
import { VisibilityLabel } from "./WorkspaceTile.js";
import { type SectionBadges, type SectionKey, workspaceSections } from "./workspaceRef.js";
import "./chrome.css";

/** The Space the screen is in, as the workspace frame describes it. */
export interface SpaceContext {
  name: string;
  color?: string;
  /** Default "Space". */
  accessLabel?: string;
  /** The same section outside the Space. */
  exitHref: string;
}

export interface WorkspaceHeaderProps {
  name: string;
  visibility?: string;
  active: SectionKey;
  hrefFor: (section: SectionKey) => string;
  actions?: ReactNode;
  context?: SpaceContext | null;
  counts?: Partial<SectionBadges>;
  spaceSwitch?: ReactNode;
  mainAccess?: boolean;
}

export interface SectionLinksProps {
  /** None outside a workspace. */
  active?: SectionKey;
  hrefFor: (section: SectionKey) => string;
  counts?: Partial<SectionBadges>;
}

const SECTION_ICONS: Record<SectionKey, LucideIcon> = {
  home: House,
  chat: MessagesSquare,
  meetings: Video,
  board: Presentation,
  tasks: ListChecks,
  time: Clock,
  files: Folder,
};

/** The seven sections; where the header is narrow they show as icons, named by a tooltip. */
export function SectionLinks({ active, hrefFor, counts = {} }: SectionLinksProps) {
  return (
    <nav className="section-links flex gap-1 push-end" aria-label="Parts of this workspace">
      {workspaceSections.map((s) => {
        const Icon = SECTION_ICONS[s.key];
        return (
          <Link key={s.key} to={hrefFor(s.key)} aria-current={s.key === active ? "page" : undefined} className="section-link inline-row gap-1 relative rounded-sm pad-2-3 quiet text-14 nowrap no-underline" title={s.label}>
            <Icon size={18} aria-hidden className="section-link-icon hidden" />
            <span className="section-link-label">{s.label}</span>
            {s.key !== "home" ? <SectionBadge n={counts[s.key] ?? 0} section={s.key} /> : null}
          </Link>
        );
      })}
    </nav>
  );
}

function Title({ name, visibility, context, spaceSwitch, mainAccess = true }: WorkspaceHeaderProps) {
  if (spaceSwitch) return <div className="workspace-title row gap-2 min-w-0">{spaceSwitch}</div>;
  if (context) {
    return (
      <div className="workspace-title row gap-2 min-w-0">
        {mainAccess ? (
          <Link to={context.exitHref} className="workspace-title-name min-w-0 flush truncate ink no-underline">
            {name + " /"}
          </Link>
        ) : (
          <span className="workspace-title-name min-w-0 flush truncate ink no-underline">{name + " /"}</span>
        )}
        <span className="inline-row gap-1 semibold">
          {context.color ? <span className={"scope-dot tile-" + context.color} aria-hidden /> : null}
          {context.name}
        </span>
        <span className="scope-access quiet text-13">{context.accessLabel ?? "Space"}</span>
      </div>
    );
  }
  return (
    <div className="workspace-title row gap-2 min-w-0">
      <h1 className="workspace-title-name min-w-0 flush truncate ink no-underline">{name}</h1>
      <VisibilityLabel visibility={visibility} />
    </div>
  );
}

/** The header of every workspace screen. */
export function WorkspaceHeader(props: WorkspaceHeaderProps) {
  return (
    <header className="workspace-header row gap-3 bg-surface border-bottom-line">
      <SidebarToggle />
      <Title {...props} />
      <SectionLinks active={props.active} hrefFor={props.hrefFor} counts={props.counts} />
      {props.actions ? <div className="row gap-2">{props.actions}</div> : null}
    </header>
  );
}
