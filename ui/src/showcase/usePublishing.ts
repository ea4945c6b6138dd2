import { useEffect, useRef, useState } from "react";
import { openExternal } from "../lib/demos";
import { engineApi } from "../lib/engine";
import { describeFailure } from "../lib/failure";
import type { DemoSite } from "../lib/types";
import { useMounted } from "../lib/useMounted";

export const COPIED_MS = 1500;
const COPY_FAILED = "Couldn't copy the link — open it and copy it from the address bar.";
const NO_LINK = "Publishing failed: the cloud sent back no shareable link.";

export type PublishConfirmation = "publish" | "republish";

/** Publishing a demo to a shareable link, copying and opening that link. */
export function usePublishing(demo: DemoSite) {
  const mounted = useMounted();
  const [link, setLink] = useState(demo.deployedUrl ?? undefined);
  const [confirming, setConfirming] = useState<PublishConfirmation>();
  const [deploying, setDeploying] = useState(false);
  const [error, setError] = useState<string>();
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout>>(undefined);

  // A new link in the data replaces the one this card published.
  useEffect(() => setLink(demo.deployedUrl ?? undefined), [demo.deployedUrl]);
  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  async function deploy() {
    setDeploying(true);
    setError(undefined);
    try {
      const reply = await engineApi.deployDemo(demo.slug);
      if (!mounted.current) return;
      const url = typeof reply?.url === "string" ? reply.url.trim() : "";
      if (url) setLink(url);
      else setError(NO_LINK);
    } catch (failure) {
      // The engine's own words reach the card unchanged; silence still says it failed.
      if (mounted.current) setError(describeFailure(failure) ?? "Publishing failed.");
    } finally {
      if (mounted.current) {
        setConfirming(undefined);
        setDeploying(false);
      }
    }
  }

  async function copy() {
    if (!link) return;
    try {
      await navigator.clipboard.writeText(link);
      if (!mounted.current) return;
      setCopied(true);
      clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
    } catch {
      if (mounted.current) setError(COPY_FAILED);
    }
  }

  function openLink() {
    if (!link) return;
    openExternal(link).catch((failure) => {
      if (mounted.current) setError(describeFailure(failure) ?? "Couldn't open the link.");
    });
  }

  return {
    link,
    /** Whether the card shows what the data does not: a link it published, a dialog, a deploy, an error or "Copied!". */
    ownState: link !== (demo.deployedUrl ?? undefined) || confirming !== undefined || deploying || error !== undefined || copied,
    confirming,
    deploying,
    error,
    copied,
    /** Publishing again replaces what is live, so it is confirmed too. */
    askPublish: () => setConfirming(link ? "republish" : "publish"),
    cancel: () => setConfirming(undefined),
    deploy,
    copy,
    openLink,
  };
}
