/** A failure: the screen's own sentence and, when the core gave one, its reason. */
export interface Failure {
  text: string;
  detail?: string;
}

export function FailureBox({ failure }: { failure: Failure }) {
  return (
    <div role="alert" className="rounded-lg border border-rose-400/25 bg-rose-500/10 px-3 py-2 text-xs text-rose-300">
      <p>{failure.text}</p>
      {failure.detail && failure.detail !== failure.text ? <p className="mt-1 text-rose-300/80">{failure.detail}</p> : null}
    </div>
  );
}
