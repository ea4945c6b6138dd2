/**
 * The first-run toolchain dialog. It decides by itself whether to open.
 * FIXME: the toolchain onboarding is not built yet, so it never opens.
 */
export function OnboardingDialog() {
  return null;
}
