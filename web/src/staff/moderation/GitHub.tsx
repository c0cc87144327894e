import { useEffect, useRef, useState } from "react";
import { Link, useLocation, useNavigate } from "react-router";
import { useApiData } from "../../app/api/index.js";
import { AppFrame } from "../../app/chrome/index.js";
import { Spinner, useToast } from "../../app/ui/index.js";
import { staffApi } from "../api.js";
import { changeError, LoadError } from "../pieces.js";

export function GitHubTab() {
  const app = useApiData(() => staffApi.githubApp(), []);
  const a = app.data;
  return (
    <section className="staff-section grid min-w-0">
      <p>The GitHub app lets a workspace owner connect GitHub and choose repositories without a token.</p>
      <LoadError error={app.error} />
      {!a ? (app.error ? null : <Spinner label="Loading" />) : a.configured ? (
        <p>{"The GitHub app is set up as " + a.slug + ". Workspace owners can connect GitHub with one click."}</p>
      ) : (
        <form method="post" action={a.action}>
          <input type="hidden" name="manifest" value={JSON.stringify(a.manifest)} />
          <button type="submit" className="button button-primary button-md">Create the GitHub app</button>
        </form>
      )}
    </section>
  );
}

/** Where GitHub returns after the app was made: completes the set-up once per load. */
export function GitHubAppReturnPage() {
  const location = useLocation();
  const navigate = useNavigate();
  const toast = useToast();
  const started = useRef(false);
  const query = new URLSearchParams(location.search);
  const code = query.get("code");
  const state = query.get("state");
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => {
    if (started.current || !code || !state) return;
    started.current = true;
    staffApi.githubComplete(code, state).then(
      ({ slug }) => {
        toast("The GitHub app " + slug + " is set up.");
        navigate("/admin", { replace: true });
      },
      (e) => setFailure(changeError(e, "That did not work. Start again.")),
    );
  }, [code, state, navigate, toast]);
  return (
    <AppFrame>
      <div className="staff-return grid gap-3">
        {!code || !state ? (
          <p>That link is missing something. Start again from the staff tools.</p>
        ) : failure ? (
          <>
            <h1>The GitHub app was not set up</h1>
            <p role="alert">{failure}</p>
            <Link to="/admin?tab=github">Back to staff tools</Link>
          </>
        ) : (
          <p role="status"><Spinner /> Finishing setup…</p>
        )}
      </div>
    </AppFrame>
  );
}
