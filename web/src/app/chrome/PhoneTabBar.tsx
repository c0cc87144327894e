import { Link } from "react-router";
import { SectionBadge } from "./badges.js";
import { type SectionBadges, type SectionKey, workspaceSections } from "./workspaceRef.js";
import "./chrome.css";

export interface PhoneTabBarProps {
  active: SectionKey;
  hrefFor: (section: SectionKey) => string;
  counts?: Partial<SectionBadges>;
}

export function PhoneTabBar({ active, hrefFor, counts = {} }: PhoneTabBarProps) {
  return (
    <nav className="phone-tab-bar hidden" aria-label="Parts of this workspace">
      {workspaceSections.map((s) => (
        <Link key={s.key} to={hrefFor(s.key)} aria-current={s.key === active ? "page" : undefined} className="phone-tab">
          <span>{s.short}</span>
          {s.key !== "home" ? <SectionBadge n={counts[s.key] ?? 0} section={s.key} /> : null}
        </Link>
      ))}
    </nav>
  );
}
