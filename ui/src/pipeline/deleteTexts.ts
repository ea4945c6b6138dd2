// The wording of the delete confirmation and of what it leaves behind.
import type { Prospect } from "../lib/types";

export function deleteTitle(count: number): string {
  return count > 1 ? "Delete these businesses?" : "Delete this business?";
}

export function deleteMessage(ids: readonly string[], prospects: readonly Prospect[]): string {
  if (ids.length > 1) {
    return `Are you sure you want to delete these ${ids.length} businesses? Their websites will be removed too, and this can't be undone.`;
  }
  const name = prospects.find((prospect) => prospect.id === ids[0])?.name ?? "this business";
  return `Are you sure you want to delete ${name}? Its website will be removed too, and this can't be undone.`;
}

export function deleteConfirmLabel(count: number): string {
  return count > 1 ? `Delete ${count}` : "Delete";
}

/** What to say when the businesses went but some of their site folders stayed. */
export function leftoverSitesWarning(ids: readonly string[], prospects: readonly Prospect[]): string {
  const name = ids.length === 1 ? prospects.find((prospect) => prospect.id === ids[0])?.name : undefined;
  return name
    ? `“${name}” was deleted, but its website couldn't be fully removed from your computer.`
    : "Those businesses were deleted, but some of their website files couldn't be removed from your computer.";
}

export function batchNotice(kind: "grade" | "build", count: number): string {
  const noun = count === 1 ? "prospect" : "prospects";
  return kind === "grade"
    ? `Queued website review for ${count} ${noun}.`
    : `Queued demo site builds for ${count} ${noun}.`;
}
