// The rules of choosing who is asked to a meeting: at most 30 people and guests.

export const MAX_ASKED = 30;
export const TOO_MANY = "Choose up to 30 people and guests. Narrow the search to select fewer people.";

/** Adds the shown people, or refuses (null) when people and guests together would pass the limit. */
export function selectShown(picked: readonly string[], shown: readonly string[], guests: number): string[] | null {
  const next = [...new Set([...picked, ...shown])];
  return next.length + guests > MAX_ASKED ? null : next;
}

const EMAIL = /^[^\s@<>()",;:\\[\]]+@[^\s@<>()",;:\\[\]]+\.[^\s@<>()",;:\\[\].]+$/;

/** Addresses typed into the guest field (separated by commas, semicolons or spaces), lower case; the rest are not addresses. */
export function readEmails(text: string): { emails: string[]; bad: string[] } {
  const emails: string[] = [];
  const bad: string[] = [];
  for (const part of text.split(/[\s,;]+/)) {
    const e = part.trim().toLowerCase();
    if (!e) continue;
    if (e.length <= 254 && EMAIL.test(e)) emails.push(e);
    else bad.push(part.trim());
  }
  return { emails, bad };
}

/** Case-blind match on any part of the name. */
export function matches(name: string, search: string): boolean {
  const want = search.trim().toLocaleLowerCase();
  return want === "" || name.toLocaleLowerCase().includes(want);
}
