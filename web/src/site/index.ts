// The public site: its pages load on first use; the page-view tracker and the
// public-host watcher stay mounted with the app.
import { lazy } from "react";

export { AnalyticsPageView } from "./analytics/AnalyticsPageView.js";
export { PublicHostWatcher } from "./PublicHostWatcher.js";

export const LazyMarketingHome = lazy(() => import("./home/MarketingHome.js").then((m) => ({ default: m.MarketingHome })));
export const LazyPricingPage = lazy(() => import("./pricing/PricingPage.js").then((m) => ({ default: m.PricingPage })));
export const LazyDownloadsPage = lazy(() => import("./downloads/DownloadsPage.js").then((m) => ({ default: m.DownloadsPage })));
export const LazyDevelopersPage = lazy(() => import("./developers/DevelopersPage.js").then((m) => ({ default: m.DevelopersPage })));
export const LazyContactPage = lazy(() => import("./contact/ContactPage.js").then((m) => ({ default: m.ContactPage })));
export const LazyTermsPage = lazy(() => import("./legal/TermsPage.js").then((m) => ({ default: m.TermsPage })));
export const LazyPrivacyPage = lazy(() => import("./legal/PrivacyPage.js").then((m) => ({ default: m.PrivacyPage })));
export const LazyCookiePolicyPage = lazy(() => import("./legal/CookiePolicyPage.js").then((m) => ({ default: m.CookiePolicyPage })));
