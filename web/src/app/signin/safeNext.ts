// Only in-app paths may come back from the query: anything else would let a
// crafted link send a freshly signed-in person to another site.
const UNSAFE = /[\\\r\n\t]/;

/** `next` when it is a path of this app, else "/". */
export function safeNextPath(next: string | null | undefined): string {
  if (typeof next !== "string" || !next.startsWith("/") || next.startsWith("//") || UNSAFE.test(next)) return "/";
  return next;
}
