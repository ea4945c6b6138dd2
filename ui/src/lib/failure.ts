/**
 * The text of a failed call: an error object's message, or the core's own
 * message string. Nothing when the failure carries no usable text.
 */
export function describeFailure(failure: unknown): string | undefined {
  if (failure instanceof Error) return failure.message || undefined;
  if (typeof failure === "string" && failure.trim() !== "") return failure;
  return undefined;
}
