/** The failure's own message, else the panel's general sentence. */
export const errorTextOf = (error: unknown) => (error instanceof Error && error.message ? error.message : "Something went wrong. Please try again.");
