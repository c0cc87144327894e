// The account this tab last showed, to notice another tab changing it.
import { keys, readJson, removeItem, writeJson } from "./storage.js";

export interface TabAccount {
  uid: string;
  name: string;
  email: string;
}

export function readTabAccount(): TabAccount | null {
  const value = readJson("session", keys.tabAccount) as Record<string, unknown> | undefined;
  if (!value || typeof value !== "object" || typeof value.uid !== "string" || value.uid === "") return null;
  return {
    uid: value.uid,
    name: typeof value.name === "string" ? value.name : "",
    email: typeof value.email === "string" ? value.email : "",
  };
}

export function writeTabAccount(account: TabAccount): void {
  writeJson("session", keys.tabAccount, { uid: account.uid, name: account.name, email: account.email });
}

export function clearTabAccount(): void {
  removeItem("session", keys.tabAccount);
}
