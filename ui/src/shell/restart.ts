// The shell loads the page again when the web process under it ended, with
// "?restarted=1" in the address, and "&unsaved=1" when the composer was open:
// whatever lived only in the page is gone, and the user should hear it.
export interface RestartNote {
  title: string;
  message: string;
}

export function restartNote(search: string): RestartNote | null {
  const params = new URLSearchParams(search);
  if (params.get("restarted") !== "1") return null;
  return {
    title: "The view was restarted",
    message:
      params.get("unsaved") === "1"
        ? "It stopped unexpectedly. The message you were writing could not be kept."
        : "It stopped unexpectedly. Your mail is as it was.",
  };
}
