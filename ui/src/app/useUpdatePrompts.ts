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
 * The update prompts' state for the title bar.
 * FIXME: update checks, installs and the version query are not built yet;
 * until they are, the title bar shows the placeholder version and no update button.
 */
export function useUpdatePrompts(): UpdatePrompts {
  return IDLE;
}
