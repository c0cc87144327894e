import { Clock, Phone, Plane } from "lucide-react";
import type { CSSProperties } from "react";
import { type TintPair, colourForName } from "../format/colours";
import { type AvailabilityEntry, availabilityDetail, inCall, useAvailability } from "./availability";
import { Tooltip } from "./Tooltip";
import "./avatar.css";

export interface AvatarProps {
  name: string;
  src?: string | null;
  userId?: string | null;
  size?: number;
  /** The colours of the letter picture; by default picked from the name. */
  tone?: TintPair;
  online?: boolean;
  badgeSide?: "left" | "right";
  /** The call badge's size on a call stage, where avatars are drawn large. */
  stageCallBadgeSize?: number;
  /** Given by screens that hold the record themselves; otherwise the screen's availability is used. */
  declaredAvailability?: AvailabilityEntry;
  /** Inside a control that names the person in words of its own: the letter stays out of its name. */
  decorative?: boolean;
}

/** Badge size, icon size and offset (px from the avatar's edge) for an avatar size. */
export function badgeMetrics(size: number, callStageSize?: number): { badge: number; icon: number; offset: number } {
  let badge: number;
  let icon: number;
  let offset: number;
  if (size < 28) [badge, icon, offset] = [16, 10, -5];
  else if (size < 40) [badge, icon, offset] = [18, 11, -4];
  else [badge, icon, offset] = [20, 12, -3];
  if (callStageSize !== undefined) [badge, icon] = [callStageSize, callStageSize / 2];
  // Large avatars: the badge centre sits on the circle at 45 degrees.
  if (size > 48) offset = Math.round((size * (1 - 1 / Math.SQRT2) - badge) / 2);
  return { badge, icon, offset };
}

export function Avatar({
  name,
  src,
  userId,
  size = 44,
  tone,
  online = false,
  badgeSide = "right",
  stageCallBadgeSize,
  declaredAvailability,
  decorative = false,
}: AvatarProps) {
  const fromScreen = useAvailability(declaredAvailability === undefined ? userId : null);
  const availability = declaredAvailability !== undefined ? declaredAvailability : fromScreen;
  const now = Date.now();
  const detail = availabilityDetail(availability, now);
  const known = availability !== undefined;
  const parts = [detail || (known ? "Available" : ""), online ? "Online" : ""].filter((part) => part !== "");
  const label = parts.join(" · ");

  const colours = tone ?? colourForName(name);
  const letter = Array.from(name.trim())[0]?.toUpperCase() ?? "?";
  const pictureStyle: CSSProperties = { width: size, height: size, fontSize: size * 0.36 };
  if (!src) Object.assign(pictureStyle, colours);
  const picture = (
    <span className={online ? "avatar avatar-online" : "avatar"} style={pictureStyle} aria-hidden={label || decorative ? true : undefined}>
      {src ? <img className="avatar-photo" src={src} alt="" referrerPolicy="no-referrer" draggable={false} /> : letter}
    </span>
  );
  if (!label) return picture;

  const calling = inCall(availability, now);
  const status = calling ? "call" : detail && availability ? availability.status : null;
  const Icon = status === "call" ? Phone : status === "away" ? Clock : status === "out_of_office" ? Plane : null;
  const { badge, icon, offset } = badgeMetrics(size, calling ? stageCallBadgeSize : undefined);

  return (
    <Tooltip name={name || "?"} label={label}>
      <span className="avatar-holder" style={{ width: size, height: size }} aria-hidden={decorative || undefined}>
        {picture}
        {Icon ? (
          <span
            className={`avatar-badge avatar-badge-${status}`}
            style={{ width: badge, height: badge, bottom: offset, [badgeSide]: offset }}
            aria-hidden
          >
            <Icon size={icon} strokeWidth={2.5} />
          </span>
        ) : null}
      </span>
    </Tooltip>
  );
}
