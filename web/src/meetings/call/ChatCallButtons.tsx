// A chat's "Voice" and "Video" call buttons: a direct chat rings the other
// person with a time-limited attempt; other chats start or join their call.
import { Phone, Video } from "lucide-react";
import { useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { useAuth } from "../../app/accounts/index.js";
import { ApiError } from "../../app/api/index.js";
import { CallStartBar, Tooltip } from "../../app/ui/index.js";
import { keepWorkspaceForm } from "../room/meetingAddress.js";
import { COULD_NOT_START, startConversationCall, useCallStart } from "./callStart.js";
import { useLiveCall } from "./LiveCallProvider.js";
import "./chatCall.css";

export interface ChatCallButtonsProps {
  conversationId: string;
  kind: "project" | "space" | "group" | "direct";
  title: string;
}

export function ChatCallButtons({ conversationId, kind, title }: ChatCallButtonsProps) {
  const live = useLiveCall();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const { state } = useAuth();
  const myName = state.status === "signedIn" ? state.me.name : "Me";
  const start = useCallStart(conversationId);
  // Chats without ringing have no attempt; their start shows in the same strip.
  const [plain, setPlain] = useState<{ voice: boolean | null; failure: { voice: boolean; message: string } | null }>({ voice: null, failure: null });
  const go = (path: string) => void navigate(keepWorkspaceForm(path, pathname));

  const call = (voice: boolean) => {
    if (kind === "direct") {
      start.run(conversationId, voice, (attempt) => startConversationCall(live, conversationId, voice, myName, attempt), go);
      return;
    }
    if (plain.voice !== null) return;
    setPlain({ voice, failure: null });
    startConversationCall(live, conversationId, voice, myName).then(
      (path) => {
        setPlain({ voice: null, failure: null });
        go(path);
      },
      (e: unknown) => setPlain({ voice: null, failure: { voice, message: e instanceof ApiError && e.message ? e.message : COULD_NOT_START } }),
    );
  };

  const team = kind === "project";
  const name = (what: "Voice" | "Video") => (team ? `${what} call the team` : `${what} call ${title}`);
  const busy = start.voice !== null || plain.voice !== null;
  const shown = kind === "direct"
    ? { voice: start.voice, failure: start.failure, cancel: start.cancel }
    : { voice: plain.voice, failure: plain.failure, cancel: () => undefined };
  return (
    <>
      <Tooltip name={name("Voice")} label={name("Voice")}>
        <button type="button" className="icon-button chat-icon-button rounded-sm color-inherit" aria-label={name("Voice")} disabled={busy} onClick={() => call(true)}>
          <Phone size={18} aria-hidden />
        </button>
      </Tooltip>
      <Tooltip name={name("Video")} label={name("Video")}>
        <button type="button" className="icon-button chat-icon-button rounded-sm color-inherit" aria-label={name("Video")} disabled={busy} onClick={() => call(false)}>
          <Video size={18} aria-hidden />
        </button>
      </Tooltip>
      {shown.voice !== null || shown.failure ? (
        <div className="chat-call-strip clip fixed rounded-lg">
          <CallStartBar start={shown} retry={call} />
        </div>
      ) : null}
    </>
  );
}
