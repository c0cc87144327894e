import { siteSettings } from "../settings.js";

export type Store = "app-store" | "google-play" | "microsoft-store";

const BADGES: Record<Store, { icon: string; small: string; big: string }> = {
  "app-store": { icon: "/platforms/apple.svg", small: "Download on the", big: "App Store" },
  "google-play": { icon: "/platforms/google-play.svg", small: "Get it on", big: "Google Play" },
  "microsoft-store": { icon: "/platforms/microsoft-store.svg", small: "Get it from", big: "Microsoft Store" },
};

const LINKS: Record<Store, string | null> = {
  "app-store": siteSettings.stores.appStore,
  "google-play": siteSettings.stores.googlePlay,
  "microsoft-store": siteSettings.stores.microsoftStore,
};

/** A store's badge linking to its listing; nothing when the build names no listing. */
export function StoreBadge({ store }: { store: Store }) {
  const badge = BADGES[store];
  const href = LINKS[store];
  if (!href) return null;
  return (
    <a className="store-badge focus-ring inline-row gap-3 border-box rounded-md pad-2-4 no-underline" href={href} target="_blank" rel="noopener noreferrer">
      <img src={badge.icon} alt="" width={24} height={24} />
      <span>
        <small className="block text-12">{badge.small + " "}</small>
        <strong className="block">{badge.big}</strong>
      </span>
    </a>
  );
}
