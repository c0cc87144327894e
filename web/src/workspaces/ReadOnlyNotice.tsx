import { Link } from "react-router";
import { readOnlyNotice } from "./frame.js";
import type { WorkspaceView } from "./types.js";

/** Why nothing can be changed in this workspace, and who can fix it. */
export function ReadOnlyNotice({ view, base }: { view: WorkspaceView; base: string }) {
  const notice = readOnlyNotice(view);
  if (notice.kind === "none") return null;
  if (notice.kind === "space-only") {
    return <p className="read-only-notice flush bg-marmalade-tint text-marmalade text-14" role="status">This workspace is read-only. Ask the workspace owner to review its team size or plan.</p>;
  }
  const limit =
    notice.limit === null ? "" : " It exceeds its " + notice.limit + "-person limit. Members and pending invitations count toward this limit.";
  return (
    <p className="read-only-notice flush bg-marmalade-tint text-marmalade text-14" role="status">
      {"This workspace is read-only." + limit + " "}
      {notice.kind === "manage" ? (
        <>
          <Link to={`${base}/people`}>Review people and invitations</Link> or <Link to={`${base}/upgrade`}>change the plan</Link>.
          Nothing is deleted.
        </>
      ) : (
        "Ask the owner to review the team size or plan."
      )}
    </p>
  );
}
