import { lazy } from "react";

// The console is only for staff: its code loads the first time "/admin" opens.
export const LazyStaffConsole = lazy(() => import("./StaffConsole.js").then((m) => ({ default: m.StaffConsole })));
export const LazyGitHubAppReturnPage = lazy(() => import("./moderation/GitHub.js").then((m) => ({ default: m.GitHubAppReturnPage })));
