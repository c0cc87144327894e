import type { ReactNode } from "react";
import type { SettingsTab } from "./useTabParam.js";
import "./settings.css";

export interface SettingsLayoutProps {
  title: string;
  intro?: ReactNode;
  top?: ReactNode;
  tabs: readonly SettingsTab[];
  active: string;
  onTab(key: string): void;
  children?: ReactNode;
  wide?: boolean;
}

/** A settings page: its title and intro, a bar of tab buttons and the active tab's section. */
export function SettingsLayout({ title, intro, top, tabs, active, onTab, children, wide = false }: SettingsLayoutProps) {
  const current = tabs.find((t) => t.key === active) ?? tabs[0];
  return (
    <div className={wide ? "page-column settings-page gap-3 is-wide" : "page-column settings-page gap-3"}>
      {top ? <div className="settings-top">{top}</div> : null}
      <h1 className="screen-title">{title}</h1>
      {intro ? <p className="flush quiet">{intro}</p> : null}
      <nav className="settings-tabs flex wrap gap-1 self-start bg-subtle rounded-lg pad-1" aria-label={title + " sections"}>
        {tabs.map((tab) => (
          <button
            key={tab.key}
            type="button"
            className="settings-tab plain-button inline-row gap-2 rounded-md pad-x-3 quiet text-14 medium"
            aria-current={tab.key === current?.key ? "page" : undefined}
            onClick={() => onTab(tab.key)}
          >
            {tab.icon ? <tab.icon size={16} aria-hidden /> : null}
            {tab.label}
          </button>
        ))}
      </nav>
      <section className="settings-section" aria-label={current?.label}>
        {current?.hint ? <p className="flush quiet">{current.hint}</p> : null}
        {children}
      </section>
    </div>
  );
}

export interface SettingsCardProps {
  title: string;
  intro?: ReactNode;
  children?: ReactNode;
  danger?: boolean;
  id?: string;
}

export function cardId(title: string): string {
  return "card-" + title.toLowerCase().replace(/[^a-z0-9]+/g, "-");
}

/** One card of a settings section, labelled by its heading. */
export function SettingsCard({ title, intro, children, danger = false, id }: SettingsCardProps) {
  const headingId = id ?? cardId(title);
  return (
    <section className={danger ? "panel settings-card is-danger" : "panel settings-card"} aria-labelledby={headingId}>
      <h2 className="panel-title" id={headingId}>
        {title}
      </h2>
      {intro ? <p className="quiet-note">{intro}</p> : null}
      {children}
    </section>
  );
}
