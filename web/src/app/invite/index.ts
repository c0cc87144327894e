export { InviteAcceptPage, type InviteAnswer, type InviteCard } from "./InviteAcceptPage.js";
export { problemTexts, type InviteProblem } from "./texts.js";
