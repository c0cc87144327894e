// The card of a person, opened from their avatar beside a message.
import { useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useNavigate } from "react-router";
import { clock } from "../../app/api/index.js";
import { useCanOpen } from "../../app/chrome/index.js";
import { availabilityDetail, useAvailability } from "../../app/ui/availability.js";
import { Avatar } from "../../app/ui/Avatar.js";
import { Button } from "../../app/ui/Button.js";
import { useToast } from "../../app/ui/toast.js";
import { messageApi } from "./api.js";
import { useMessageSurface } from "./context.js";
import { placeMenu } from "./MessageActionsMenu.js";

export interface PersonPopoverProps {
  person: { id: string; name: string; avatar: string | null };
  meId: string;
  anchor: DOMRect;
  onClose(): void;
}

const firstName = (name: string) => name.trim().split(/\s+/u)[0] ?? name;

/** The meeting's title: my first name and theirs. */
export const meetingTitle = (me: string, them: string) => `${firstName(me)} and ${firstName(them)}`;

export function PersonPopover({ person, meId, anchor, onClose }: PersonPopoverProps) {
  const surface = useMessageSurface();
  const navigate = useNavigate();
  const canOpen = useCanOpen();
  const toast = useToast();
  const box = useRef<HTMLDivElement>(null);
  const [at, setAt] = useState<{ top: number; left: number } | null>(null);
  const [busy, setBusy] = useState<"chat" | "meeting" | null>(null);
  const availability = useAvailability(person.id);
  const close = useRef(onClose);
  close.current = onClose;
  const me = person.id === meId;
  const project = surface.project ?? null;
  const base = project ? `/p/${project}` : null;
  // One's own profile is edited on the account page; others' is their page in the workspace.
  const profile = me ? "/account?tab=profile" : base ? `${base}/people/${encodeURIComponent(person.id)}` : null;

  useLayoutEffect(() => {
    const element = box.current!;
    const size = element.getBoundingClientRect();
    setAt(placeMenu(anchor, { width: size.width, height: size.height }, { width: window.innerWidth, height: window.innerHeight }, "actions", false));
    element.querySelector<HTMLElement>("button, a")?.focus({ preventScroll: true });
    const onPointer = (event: PointerEvent) => !element.contains(event.target as Node) && close.current();
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.stopPropagation();
      close.current();
    };
    window.addEventListener("pointerdown", onPointer, true);
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("pointerdown", onPointer, true);
      window.removeEventListener("keydown", onKey, true);
    };
  }, [anchor]);

  const message = async () => {
    if (!project) return;
    setBusy("chat");
    try {
      const chat = await messageApi.direct(project, person.id);
      onClose();
      void navigate(`${base}/chat/${chat.id}`);
    } catch {
      toast("That chat could not be opened. Try again.");
      setBusy(null);
    }
  };
  const meet = async () => {
    if (!project) return;
    setBusy("meeting");
    try {
      const meeting = await messageApi.startMeeting(project, meetingTitle(surface.meName ?? "", person.name), person.id);
      onClose();
      void navigate(`${base}/meetings/${meeting.id}`);
    } catch {
      toast("That meeting could not be made. Try again.");
      setBusy(null);
    }
  };

  // As the avatar's own label reads: a known record without a state is "Available".
  const detail = availabilityDetail(availability, clock().now()) || (availability !== undefined ? "Available" : "");
  return createPortal(
    <div
      ref={box}
      className="popover person-popover grid gap-3 fixed pad-3"
      role="dialog"
      aria-label={me ? "You" : person.name}
      style={at ? { top: at.top, left: at.left } : { top: 0, left: 0, visibility: "hidden" }}
    >
      <div className="person-popover-head row gap-3">
        <Avatar name={person.name} src={person.avatar} userId={person.id} size={44} />
        <div className="grid min-w-0">
          <strong className="truncate">{me ? "You" : person.name}</strong>
          {detail ? <span className="quiet text-13">{detail}</span> : null}
        </div>
      </div>
      <div className="button-row">
        {profile && canOpen.route(profile) ? (
          <Button variant="secondary" size="sm" onClick={() => (onClose(), void navigate(profile))}>{me ? "Your profile" : "View profile"}</Button>
        ) : null}
        {!me && project ? (
          <Button size="sm" loading={busy === "chat"} onClick={() => void message()}>Send a message</Button>
        ) : null}
        {!me && project && surface.mayWork && canOpen.route(`${base}/meetings/new`) ? (
          <Button variant="secondary" size="sm" loading={busy === "meeting"} onClick={() => void meet()}>Start a meeting</Button>
        ) : null}
      </div>
    </div>,
    document.body,
  );
}
