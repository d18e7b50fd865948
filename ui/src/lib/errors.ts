// A failure as the sentence a user reads. The core rejects with its own sentence
// (a string); the preview back end and the page throw Errors. What has neither
// gets the caller's sentence for what failed.
const GENERAL_FAILURE = "Something went wrong. Please try again.";

export function describeError(reason: unknown, fallback: string = GENERAL_FAILURE): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error && reason.message) return reason.message;
  return fallback;
}
