// Small pop-ups for new messages of other workspaces while this page is in front.
import { X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { firstName, useAuth } from "../../app/accounts/index.js";
import { clock } from "../../app/api/clock.js";
import { apiRequest } from "../../app/api/request.js";
import { FOREGROUND_POPUPS_EVENT, foregroundPopupsEnabled } from "../../app/desktop/index.js";
import { useRealtime } from "../../app/realtime/useRealtime.js";
import { playSound } from "../../app/sound/index.js";
import { Avatar } from "../../app/ui/Avatar.js";
import { ALL_ON, POPUP_MS, popupFor, SOUND_GAP_MS, withPopup, type Popup, type PopupPrefs } from "./popupRules.js";
import "./popups.css";

let lastSound = 0;

export function ForegroundPopups() {
  const { state } = useAuth();
  const navigate = useNavigate();
  const account = state.status === "signedIn" ? state.uid : null;
  const me = state.status === "signedIn" ? state.me : null;
  const [popups, setPopups] = useState<Popup[]>([]);
  const [prefs, setPrefs] = useState<{ account: string; prefs: PopupPrefs } | null>(null);
  const timers = useRef(new Map<string, unknown>());

  const remove = (id: string) => {
    const timer = timers.current.get(id);
    if (timer !== undefined) clock().clearTimeout(timer);
    timers.current.delete(id);
    setPopups((list) => list.filter((p) => p.id !== id));
  };

  // Read once per account; until then everything is on.
  useEffect(() => {
    setPopups([]);
    if (!account) return;
    let live = true;
    apiRequest<{ prefs?: Partial<PopupPrefs> }>("/me/notifications").then(
      (answer) => live && setPrefs({ account, prefs: { ...ALL_ON, ...(answer.prefs ?? {}) } }),
      () => undefined,
    );
    const onSwitch = () => setPopups([]);
    window.addEventListener(FOREGROUND_POPUPS_EVENT, onSwitch);
    return () => {
      live = false;
      window.removeEventListener(FOREGROUND_POPUPS_EVENT, onSwitch);
    };
  }, [account]);

  useEffect(() => () => {
    for (const timer of timers.current.values()) clock().clearTimeout(timer);
  }, []);

  useRealtime((frame) => {
    if (!account || !me) return;
    const current = prefs?.account === account ? prefs.prefs : ALL_ON;
    const popup = popupFor(frame, {
      me: { id: me.id, firstName: firstName({ name: me.name, email: me.email }) },
      prefs: current,
      popupsOn: foregroundPopupsEnabled(me.id),
      inFront: document.visibilityState === "visible" && document.hasFocus(),
      pathname: window.location.pathname,
    });
    if (!popup) return;
    setPopups((list) => withPopup(list, popup));
    const old = timers.current.get(popup.id);
    if (old !== undefined) clock().clearTimeout(old);
    timers.current.set(popup.id, clock().setTimeout(() => remove(popup.id), POPUP_MS));
    const now = clock().now();
    if (current.chat_sound && now - lastSound >= SOUND_GAP_MS) {
      lastSound = now;
      try {
        playSound("message");
      } catch {
        // No sound is no reason to drop the pop-up.
      }
    }
  });

  return (
    <ol className="stack-list foreground-popups gap-2 fixed no-events" aria-live="polite" aria-label="New messages">
      {popups.map((p) => (
        <li key={p.id} className="popover foreground-popup rounded-lg flex items-start">
          <button type="button" className="foreground-popup-open plain-button flex grow min-w-0 color-inherit text-left" onClick={() => {
            remove(p.id);
            navigate(p.to);
          }}>
            <Avatar name={p.who} src={p.avatar} userId={p.whoId} size={32} />
            <span className="stack min-w-0 text-13">
              <span className="foreground-popup-who quiet"><strong className="ink">{p.who}</strong> {`in ${p.where}`}</span>
              <span className="foreground-popup-body clamp-2">{p.text}</span>
            </span>
          </button>
          <button type="button" className="foreground-popup-dismiss pointer pad-1 quiet" aria-label="Dismiss" onClick={() => remove(p.id)}>
            <X size={14} aria-hidden />
          </button>
        </li>
      ))}
    </ol>
  );
}
