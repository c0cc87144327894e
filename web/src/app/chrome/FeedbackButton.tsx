// The header's way into the feedback panel: it names the workspace and Space
// the person is looking at, so a report lands where it belongs.
import { MessageSquareText } from "lucide-react";
import { tabSession } from "../api/account.js";
import { requestFeedback } from "../sync/feedback.js";

export interface FeedbackButtonProps {
  workspace?: string;
  /** A Space id, or "main" for none. */
  spaceId?: string;
  className?: string;
  size?: number;
}

export function FeedbackButton({ workspace, spaceId, className = "feedback-button", size = 16 }: FeedbackButtonProps) {
  const open = () => {
    const account = tabSession().uid();
    if (!account) return;
    requestFeedback({ account, workspace, spaceId: spaceId && spaceId !== "main" ? spaceId : undefined });
  };
  return (
    <button type="button" className={className} aria-label="Open Feedback" title="Open Feedback" onClick={open}>
      <MessageSquareText size={size} aria-hidden />
    </button>
  );
}
