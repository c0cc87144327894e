// Sentences of the invitation page.
export type InviteProblem = "used" | "expired" | "cancelled" | "gone" | "missing" | "already_member";

export const problemTexts: Record<Exclude<InviteProblem, "already_member">, string> = {
  used: "Someone has already used this link. Each invite link works once, for one person. Ask for a new one.",
  expired: "This link has expired. Invite links last 7 days. Ask for a new one.",
  cancelled: "The owner cancelled this invite. Ask them for a new one.",
  gone: "That workspace is no longer there.",
  missing: "That link is not one Vorpin knows. Check it was copied whole, or ask for a new one.",
};

export const CANNOT_USE = "This invite can't be used";
export const ASK_AGAIN = "Ask the person who invited you to send a new one.";
export const ALREADY_MEMBER_NOTE = "This link is for someone joining, so it has not been used up. It still works for the person you send it to.";
export const ACCEPT_GONE = "This invite was already used or has expired. Ask for a new one.";
export const ACCEPT_FAILED = "Something went wrong. Try again.";
