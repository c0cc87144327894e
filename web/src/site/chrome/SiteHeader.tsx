import { Menu, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Link, useLocation } from "react-router";
import { useAuth } from "../../app/accounts/index.js";
import { appLink, isPublicSiteHost, trimPath } from "../../app/publicSite/index.js";
import { Logo } from "../../app/ui/index.js";
import { SiteLink } from "./SiteLink.js";

const SECTIONS = [
  { label: "Spaces", to: "/#spaces" },
  { label: "Features", to: "/#features" },
  { label: "AI agents", to: "/#agents" },
];
const PAGES = [
  { label: "Pricing", to: "/pricing" },
  { label: "Downloads", to: "/downloads" },
  { label: "Developers", to: "/developers" },
  { label: "Contact", to: "/contact" },
];

export interface SiteHeaderProps {
  /** Width of the content column in px. */
  width?: number;
}

/** Where the header's sign-in link and main button lead, by who is looking and where. */
export function headerTargets(signedIn: boolean, onPublicHost: boolean) {
  const inApp = signedIn && !onPublicHost;
  return {
    signIn: inApp ? { label: "Your workspaces", to: "/" } : { label: "Sign in", to: appLink("/signin", onPublicHost) },
    start: inApp ? "/new" : onPublicHost ? appLink("/signin?next=%2Fnew", onPublicHost) : "/signin",
  };
}

export function SiteHeader({ width = 1160 }: SiteHeaderProps) {
  const { state } = useAuth();
  const { pathname } = useLocation();
  const [open, setOpen] = useState(false);
  const headerRef = useRef<HTMLElement>(null);
  const targets = headerTargets(state.status === "signedIn", isPublicSiteHost);
  const current = trimPath(pathname);

  useEffect(() => setOpen(false), [pathname]);
  useEffect(() => {
    if (!open) return;
    const onPointer = (event: PointerEvent) => {
      if (event.target instanceof Node && !headerRef.current?.contains(event.target)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    document.addEventListener("pointerdown", onPointer);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onPointer);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);

  const links = (
    <>
      {SECTIONS.map((item) => (
        <Link key={item.to} to={item.to} className="site-nav-link hover-fill focus-ring rounded-sm text-15 medium nowrap no-underline">
          {item.label}
        </Link>
      ))}
      {PAGES.map((item) => (
        <Link key={item.to} to={item.to} className="site-nav-link hover-fill focus-ring rounded-sm text-15 medium nowrap no-underline" aria-current={current === item.to ? "page" : undefined}>
          {item.label}
        </Link>
      ))}
    </>
  );
  const actions = (
    <>
      <SiteLink to={targets.signIn.to} className="site-sign-in hover-underline focus-ring rounded-sm pad-2 semibold nowrap no-underline">
        {targets.signIn.label}
      </SiteLink>
      <SiteLink to={targets.start} className="button button-primary button-md">
        Start a workspace
      </SiteLink>
    </>
  );

  return (
    <header className="site-header border-bottom-line top-0" ref={headerRef}>
      <div className="site-header-inner row gap-6 border-box" style={{ maxWidth: width }}>
        <Link to="/" className="site-logo focus-ring inline-row rounded-sm ink no-underline" aria-label="Vorpin home">
          <Logo size={28} />
        </Link>
        <nav className="site-nav row gap-1 grow min-w-0" aria-label="Site">
          {links}
        </nav>
        <div className="site-header-actions row gap-3">{actions}</div>
        <button
          type="button"
          className="site-menu-button focus-ring font-inherit items-center gap-2 pointer bg-surface rounded-md pad-x-3 push-end hidden border-card ink semibold"
          aria-expanded={open}
          aria-controls="site-menu"
          onClick={() => setOpen((was) => !was)}
        >
          {open ? <X size={20} aria-hidden /> : <Menu size={20} aria-hidden />}
          <span>{open ? "Close the menu" : "Menu"}</span>
        </button>
      </div>
      {open ? (
        <div className="site-menu bg-surface border-top-line shadow-overlay" id="site-menu">
          <nav aria-label="Site menu">{links}</nav>
          <div className="toolbar site-menu-actions gap-3">{actions}</div>
        </div>
      ) : null}
    </header>
  );
}
