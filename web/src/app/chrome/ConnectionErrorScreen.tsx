import { useAuth } from "../accounts/index.js";
import { Button } from "../ui/index.js";
import "./chrome.css";

export const CONNECTION_ERROR_TITLE = "We couldn't reach Vorpin";
export const CONNECTION_ERROR_TEXT = "Check your connection and try again.";

/** Shown when the sign-in state could not be settled. */
export function ConnectionErrorScreen() {
  const { retry, signOut } = useAuth();
  return (
    <main className="chrome-error stack gap-3" role="alert">
      <h1 className="flush">{CONNECTION_ERROR_TITLE}</h1>
      <p className="flush quiet">{CONNECTION_ERROR_TEXT}</p>
      <div className="button-row">
        <Button onClick={retry}>Try again</Button>
        <Button variant="secondary" onClick={() => window.location.reload()}>
          Reload app
        </Button>
        <Button variant="ghost" onClick={() => void signOut()}>
          Sign out
        </Button>
      </div>
    </main>
  );
}
