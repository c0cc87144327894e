import type { AnchorHTMLAttributes } from "react";
import { Link } from "react-router";

export interface SiteLinkProps extends AnchorHTMLAttributes<HTMLAnchorElement> {
  /** An in-app path, or a whole address (the web app origin from a public host, a store). */
  to: string;
}

/** A link that stays in the client for its own paths and leaves for whole addresses. */
export function SiteLink({ to, children, ...rest }: SiteLinkProps) {
  if (/^[a-z][a-z0-9+.-]*:/i.test(to)) {
    return (
      <a href={to} {...rest}>
        {children}
      </a>
    );
  }
  return (
    <Link to={to} {...rest}>
      {children}
    </Link>
  );
}
