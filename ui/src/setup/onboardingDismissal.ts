// Whether the user has closed the onboarding dialog; once closed it never opens by itself again.

const DISMISSED_KEY = "zdr:onboarding-prep-dismissed:v3";

export function isOnboardingDismissed(): boolean {
  try {
    return window.localStorage.getItem(DISMISSED_KEY) === "1";
  } catch {
    return false;
  }
}

export function dismissOnboarding(): void {
  try {
    window.localStorage.setItem(DISMISSED_KEY, "1");
  } catch {
    // The dialog still closes; it may offer itself again next time.
  }
}
