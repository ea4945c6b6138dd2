import { useEffect, useState } from "react";
import { demoPreview } from "../lib/demos";
import type { DemoSite } from "../lib/types";
import { cachedPreview, previewKey, rememberPreview, type Preview } from "./previewCache";

/**
 * The card's preview image while the card is on screen or `near` it; away from the screen
 * the card holds no picture. A failed load is not remembered, so the next card that shows
 * this demo asks again.
 */
export function usePreview(demo: DemoSite, near: boolean): Preview {
  const key = previewKey(demo);
  const [shown, setShown] = useState<{ key: string; preview: Preview }>(() => ({ key, preview: cachedPreview(key) ?? null }));

  useEffect(() => {
    if (!near) {
      setShown({ key, preview: null });
      return;
    }
    const cached = cachedPreview(key);
    if (cached !== undefined) {
      setShown({ key, preview: cached });
      return;
    }
    setShown({ key, preview: null });
    if (!demo.previewImagePath) {
      rememberPreview(key, null);
      return;
    }
    let current = true;
    demoPreview(demo.slug, demo.staticPath, demo.previewImagePath).then(
      (preview) => {
        const image = typeof preview === "string" && preview ? preview : null;
        rememberPreview(key, image);
        if (current) setShown({ key, preview: image });
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [key, near, demo.slug, demo.staticPath, demo.previewImagePath]);

  return shown.key === key ? shown.preview : null;
}
