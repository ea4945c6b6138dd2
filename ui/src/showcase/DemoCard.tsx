import { useState } from "react";
import { Check, Copy, ExternalLink, Globe, ImageOff, LoaderCircle, RefreshCw, Rocket, UserRound } from "lucide-react";
import { Button } from "../components/Button";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { openDemo } from "../lib/demos";
import type { DemoSite } from "../lib/types";
import { demoKind } from "./showcaseList";
import { useNearScreen } from "./useNearScreen";
import { usePreview } from "./usePreview";
import { usePublishing, type PublishConfirmation } from "./usePublishing";

export interface DemoCardProps {
  demo: DemoSite;
  onOpenOwner?: () => void;
  onOpen?: () => void;
  compact?: boolean;
}

function confirmationText(confirming: PublishConfirmation, name: string, link: string | undefined) {
  if (confirming === "republish") {
    return {
      title: "Publish the latest build?",
      message: `“${name}” is already live at ${link ?? "its link"}. Publishing again replaces what visitors see there with the latest build.`,
      confirmLabel: "Redeploy",
    };
  }
  return {
    title: "Publish this site?",
    message: `“${name}” becomes publicly reachable at a shareable link. Anyone with the link can view it. It stays live until you delete this prospect or nobody visits it for 90 days.`,
    confirmLabel: "Deploy",
  };
}

const CARD_CLASSES = {
  compact: "ck-demo-card ck-panel flex flex-col gap-2 overflow-hidden rounded-xl p-2",
  full: "ck-demo-card ck-panel flex flex-col overflow-hidden rounded-2xl",
};

/**
 * A card fills in once it first comes near the screen and stays filled in, its publishing
 * state with it; until then it is a panel of the same size, so that a long Showcase draws
 * only the cards in view and the ones beside them.
 */
export function DemoCard(props: DemoCardProps) {
  const [cardRef, near] = useNearScreen<HTMLElement>();
  const [seen, setSeen] = useState(near);
  if (near && !seen) setSeen(true);
  const compact = props.compact ?? false;
  return (
    <article ref={cardRef} className={compact ? CARD_CLASSES.compact : CARD_CLASSES.full}>
      {seen ? <CardContent {...props} compact={compact} near={near} /> : <CardSpace demo={props.demo} compact={compact} />}
    </article>
  );
}

// The card's size without its content.
function CardSpace({ demo, compact }: { demo: DemoSite; compact: boolean }) {
  if (compact) {
    return (
      <>
        <span className="flex items-center gap-2">
          <span className="block h-12 w-16 shrink-0" />
          <span className="block truncate text-sm font-medium text-transparent">{demo.name}</span>
        </span>
        <span className="block h-8" />
      </>
    );
  }
  return (
    <>
      <span className="block aspect-[16/10] w-full" />
      <span className="mx-4 mt-3 block px-2 py-0.5 text-[11px] text-transparent">{demoKind(demo)}</span>
      <span className="flex flex-col gap-2.5 px-4 pt-2 pb-4">
        {/* The name beside the icon and the "Open prospect" button. */}
        <span className="flex min-h-8 items-start gap-2 pl-5.5">
          <span className="min-w-0 flex-1 text-sm font-semibold break-words text-transparent">{demo.name}</span>
          <span className="block w-28 shrink-0" />
        </span>
        <span className="block h-8" />
      </span>
    </>
  );
}

function CardContent({ demo, onOpenOwner, onOpen, compact, near }: DemoCardProps & { compact: boolean; near: boolean }) {
  const preview = usePreview(demo, near);
  const publishing = usePublishing(demo);
  const kind = demoKind(demo);

  const open = () => {
    if (onOpen) onOpen();
    else openDemo(demo.slug, demo.staticPath).catch((failure) => console.error("open demo failed:", failure));
  };

  const image = preview ? (
    <img src={preview} alt={`Preview of the ${demo.name} website`} className="h-full w-full object-cover object-top" />
  ) : (
    <span className="flex h-full w-full items-center justify-center gap-1.5 text-xs text-ck-muted">
      <ImageOff size={16} aria-hidden="true" /> No preview
    </span>
  );

  const confirmation = publishing.confirming ? confirmationText(publishing.confirming, demo.name, publishing.link) : undefined;
  const dialog = (
    <ConfirmDialog
      open={confirmation !== undefined}
      title={confirmation?.title ?? ""}
      message={confirmation?.message ?? ""}
      tone="warning"
      confirmVariant="primary"
      confirmLabel={confirmation?.confirmLabel}
      busy={publishing.deploying}
      busyLabel="Deploying…"
      onConfirm={() => void publishing.deploy()}
      onCancel={publishing.cancel}
    />
  );
  const errorLine = publishing.error ? (
    <p role="alert" className="text-xs break-words text-rose-300">
      {publishing.error}
    </p>
  ) : null;

  if (compact) {
    return (
      <>
        <button type="button" title="Open built site" onClick={open} className="flex items-center gap-2 text-left">
          <span className="block h-12 w-16 shrink-0 overflow-hidden rounded-lg bg-black/30">{image}</span>
          <span className="min-w-0">
            <span className="block truncate text-sm font-medium text-ck-text">{demo.name}</span>
            <span className="block text-[11px] text-ck-muted">{kind}</span>
          </span>
        </button>
        <div className="flex items-center gap-1">
          {publishing.link ? (
            <Button variant="ghost" size="sm" onClick={publishing.openLink}>
              <ExternalLink size={13} aria-hidden="true" /> Open live link
            </Button>
          ) : (
            <Button variant="ghost" size="sm" title="Deploy to a shareable link" disabled={publishing.deploying} onClick={publishing.askPublish}>
              {publishing.deploying ? <LoaderCircle size={13} className="animate-spin" aria-hidden="true" /> : <Rocket size={13} aria-hidden="true" />}
            </Button>
          )}
          {onOpenOwner ? (
            <Button variant="ghost" size="sm" onClick={onOpenOwner}>
              Open prospect
            </Button>
          ) : null}
        </div>
        {errorLine}
        {dialog}
      </>
    );
  }

  return (
    <>
      {/* The kind sits under the picture, never over the site's own header. */}
      <button type="button" title="Open built site" onClick={open} className="flex w-full flex-col items-start text-left">
        <span className="block aspect-[16/10] w-full bg-black/30">{image}</span>
        <span className="mx-4 mt-3 rounded-full bg-white/5 px-2 py-0.5 text-[11px] text-ck-secondary">{kind}</span>
      </button>
      <div className="flex flex-col gap-2.5 px-4 pt-2 pb-4">
        <div className="flex items-start gap-2">
          <Globe size={14} className="mt-0.5 shrink-0 text-violet-300" aria-hidden="true" />
          <h3 className="min-w-0 flex-1 text-sm font-semibold break-words text-ck-text">{demo.name}</h3>
          {onOpenOwner ? (
            <Button variant="ghost" size="sm" onClick={onOpenOwner}>
              <UserRound size={13} aria-hidden="true" /> Open prospect
            </Button>
          ) : null}
        </div>
        {publishing.link ? (
          <div className="flex flex-wrap items-center gap-1.5">
            <span className="inline-flex items-center gap-1.5 text-[11px] font-medium text-emerald-300">
              <span className="ck-live-dot" aria-hidden="true" /> Live
            </span>
            <span className="min-w-0 flex-1 truncate text-xs text-ck-secondary">{publishing.link.replace(/^https:\/\//, "")}</span>
            <Button variant="ghost" size="sm" title="Copy link" onClick={() => void publishing.copy()}>
              {publishing.copied ? <Check size={13} aria-hidden="true" /> : <Copy size={13} aria-hidden="true" />}
              {publishing.copied ? "Copied!" : null}
            </Button>
            <Button variant="secondary" size="sm" onClick={publishing.openLink}>
              <ExternalLink size={13} aria-hidden="true" /> Open live link
            </Button>
            <Button
              variant="ghost"
              size="sm"
              title="Redeploy (publish the latest build)"
              aria-label="Redeploy"
              disabled={publishing.deploying}
              onClick={publishing.askPublish}
            >
              <RefreshCw size={13} className={publishing.deploying ? "animate-spin" : ""} aria-hidden="true" />
            </Button>
          </div>
        ) : (
          <Button variant="secondary" size="sm" className="self-start" disabled={publishing.deploying} onClick={publishing.askPublish}>
            {publishing.deploying ? (
              <>
                <LoaderCircle size={13} className="animate-spin" aria-hidden="true" /> Deploying…
              </>
            ) : (
              <>
                <Rocket size={13} aria-hidden="true" /> Deploy
              </>
            )}
          </Button>
        )}
        {errorLine}
      </div>
      {dialog}
    </>
  );
}
