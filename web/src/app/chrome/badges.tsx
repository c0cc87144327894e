import { useId, useState } from "react";
import { Link } from "react-router";
import type { ProjectSummary } from "../workspaces/index.js";
import { MenuSheet } from "../ui/index.js";
import { countText } from "./storage.js";
import { badgeTotal, type SectionBadges, sectionBadges, workspacePath, workspaceSections } from "./workspaceRef.js";
import "./chrome.css";

type BadgeSection = keyof SectionBadges;

const label = (key: BadgeSection) => workspaceSections.find((s) => s.key === key)!.label;

export interface SectionBadgeProps {
  n: number;
  section: string;
}

/** The count beside a section link; the spoken part says what it counts. */
export function SectionBadge({ n, section }: SectionBadgeProps) {
  if (!n) return null;
  return (
    <span className="section-badge inline-row justify-center rounded-pill bg-vor text-white text-12 bold" title={n + (section === "chat" ? " unread" : " new")}>
      <span aria-hidden>{countText(n)}</span>
      <span className="visually-hidden">{", " + n + (section === "chat" ? " unread" : " new")}</span>
    </span>
  );
}

function nonZero(project: ProjectSummary): [BadgeSection, number][] {
  return (Object.entries(sectionBadges(project)) as [BadgeSection, number][]).filter(([, n]) => n > 0);
}

export function activityLabel(project: ProjectSummary): string {
  const parts = nonZero(project).map(([key, n]) => (key === "chat" ? n + " unread messages" : n + " new in " + label(key)));
  return project.name + ": " + parts.join(", ") + ". Show activity";
}

/** A workspace's total of new things, opening a menu of the sections that have them. Its name starts
 * with the total it shows, so that the name holds what can be seen (speech control says the number). */
export function ActivityBadge({ workspace }: { workspace: ProjectSummary }) {
  const [open, setOpen] = useState(false);
  const [button, setButton] = useState<HTMLButtonElement | null>(null);
  const headingId = useId();
  const total = badgeTotal(workspace);
  if (total === 0) return null;
  return (
    <>
      <button ref={setButton} type="button" className="activity-badge inline-row justify-center pointer rounded-pill bg-vor text-white text-12 bold" aria-label={countText(total) + " new in " + activityLabel(workspace)} onClick={() => setOpen(true)}>
        {countText(total)}
      </button>
      <MenuSheet open={open} onClose={() => setOpen(false)} label={"Activity in " + workspace.name} anchor={button}>
        <div className="activity-menu stack gap-1 pad-3" aria-labelledby={headingId}>
          <h2 className="flush text-16" id={headingId}>{"Activity in " + workspace.name}</h2>
          <p className="quiet text-13">Unread messages and new activity across your Spaces.</p>
          {nonZero(workspace).map(([key, n]) => (
            <Link
              key={key}
              role="menuitem"
              className="activity-menu-item flex between gap-3 rounded-sm pad-2 ink no-underline"
              to={workspacePath(workspace, key) + "?scope=all" + (key === "chat" ? "&filter=unread" : "")}
              onClick={() => setOpen(false)}
            >
              <span>{label(key) + (key === "chat" ? " · unread messages" : " · new activity")}</span>
              <span className="section-badge inline-row justify-center rounded-pill bg-vor text-white text-12 bold">{countText(n)}</span>
            </Link>
          ))}
        </div>
      </MenuSheet>
    </>
  );
}
