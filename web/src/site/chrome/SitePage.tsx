import type { ReactNode } from "react";
import { SiteFooter } from "./SiteFooter.js";
import { SiteHeader } from "./SiteHeader.js";
import { usePageMeta } from "./usePageMeta.js";
import "./site.css";

export interface SitePageProps {
  /** The document's title while the page shows. */
  title: string;
  description: string;
  /** Width of the header's content column in px. */
  width?: number;
  className?: string;
  children: ReactNode;
}

/** A public page: the site's header, the page, the footer with the cookie choices. */
export function SitePage({ title, description, width, className, children }: SitePageProps) {
  usePageMeta(title, description);
  return (
    <div className={"site stack bg-page ink" + (className ? " " + className : "")}>
      <SiteHeader width={width} />
      <main className="grow">{children}</main>
      <SiteFooter />
    </div>
  );
}
