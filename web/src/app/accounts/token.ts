// The tab account's identity token, through the guarded tab session.
import { tabSession } from "../api/account.js";

export function getIdToken(forceRefresh?: boolean): Promise<string | null> {
  return tabSession().getIdToken(forceRefresh);
}
