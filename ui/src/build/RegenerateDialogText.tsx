import type { BuildRequest } from "../lib/types";

/** Title and confirm label of the regenerate confirmation. */
export function regenerateDialogLabels(requests: readonly BuildRequest[]): { title: string; confirmLabel: string } {
  return requests.length > 1
    ? { title: "Regenerate these websites?", confirmLabel: `Regenerate ${requests.length}` }
    : { title: "Regenerate this website?", confirmLabel: "Regenerate" };
}

export function RegenerateDialogText({ requests }: { requests: readonly BuildRequest[] }) {
  if (requests.length > 1) {
    return (
      <>
        This rebuilds {requests.length} showcase websites and replaces the current ones. The existing versions will be
        overwritten.
      </>
    );
  }
  return (
    <>
      This rebuilds the showcase website for <strong className="text-ck-text">{requests[0]?.prospectName}</strong> and
      replaces the current one. The existing version will be overwritten.
    </>
  );
}
