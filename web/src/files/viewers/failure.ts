// What a viewer says when it fails: one of its own fixed sentences. A reader or
// a library that throws (a broken document, a script error) never shows its raw
// message; that goes to the console for whoever looks into it.

/** A failure whose message is one of the viewers' sentences, fit to show as it is. */
export class ViewerFailure extends Error {}

/** The sentence for a failure: its own when it is a viewer's, else `fallback`. */
export function failureSentence(error: unknown, fallback: string): string {
  if (error instanceof ViewerFailure && error.message) return error.message;
  console.error("A viewer could not show the file:", error);
  return fallback;
}
