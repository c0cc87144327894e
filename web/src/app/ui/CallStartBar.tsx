import { Button } from "./Button";
import { Spinner } from "./Spinner";
import "./callStartBar.css";

export interface CallStart {
  /** null when no call is starting; true for a voice call, false for video. */
  voice: boolean | null;
  failure: { message: string; voice: boolean } | null;
  cancel: () => void;
}

export function CallStartBar({ start, retry }: { start: CallStart; retry: (voice: boolean) => void }) {
  if (start.voice !== null) {
    return (
      <div className="call-start-bar">
        <Spinner />
        <span className="call-start-text" role="status">
          {`Starting ${start.voice ? "voice" : "video"} call…`}
        </span>
        <Button variant="secondary" size="sm" aria-label="Cancel call" onClick={start.cancel}>
          Cancel
        </Button>
      </div>
    );
  }
  const { failure } = start;
  if (!failure) return null;
  return (
    <div className="call-start-bar call-start-failed">
      <span className="call-start-text" role="alert">
        {failure.message}
      </span>
      <Button variant="secondary" size="sm" aria-label="Retry call" onClick={() => retry(failure.voice)}>
        Retry
      </Button>
    </div>
  );
}
