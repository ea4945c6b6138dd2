import { useEffect, useState } from "react";

import { appVersion } from "../lib/appInfo";
import type { UpdateStatus } from "./chrome/TitleBar";

export interface UpdatePrompts {
  version: string;
  updateStatus: UpdateStatus;
  updateLabel: string | undefined;
  updateDisabled: boolean;
  onUpdateClick: () => void;
  /** A check the user asked for, from the status-bar menu. */
  runUserCheck: () => void;
}

const PLACEHOLDER_VERSION = "0.1.0";
const doNothing = () => {};

const IDLE: UpdatePrompts = {
  version: PLACEHOLDER_VERSION,
  updateStatus: "idle",
  updateLabel: undefined,
  updateDisabled: false,
  onUpdateClick: doNothing,
  runUserCheck: doNothing,
};

/**
 * The update prompts' state for the title bar: the version, asked once at
 * mount (a failure keeps the placeholder).
 * FIXME: update checks and installs are not built yet; until they are, the
 * title bar shows no update button.
 */
export function useUpdatePrompts(): UpdatePrompts {
  const [version, setVersion] = useState(PLACEHOLDER_VERSION);
  useEffect(() => {
    let mounted = true;
    appVersion().then(
      (answer) => {
        if (mounted && typeof answer === "string" && answer !== "") setVersion(answer);
      },
      () => {},
    );
    return () => {
      mounted = false;
    };
  }, []);
  return { ...IDLE, version };
}
