import { LogIn } from "lucide-react";
import { useState } from "react";
import { Button } from "../components/Button";
import { WORDMARK_URL } from "../components/wordmark";
import { authSignIn } from "../lib/auth";
import { describeFailure } from "../lib/failure";
import type { UserInfo } from "../lib/types";

export interface SignInScreenProps {
  onSignedIn: (user: UserInfo) => void;
}

/** Until the full sign-in screen exists this offers the plain browser sign-in and nothing more. */
export function SignInScreen({ onSignedIn }: SignInScreenProps) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string>();

  const signIn = async () => {
    setBusy(true);
    setError(undefined);
    try {
      onSignedIn(await authSignIn());
    } catch (failure) {
      setError(describeFailure(failure) ?? "Sign-in failed.");
      setBusy(false);
    }
  };

  return (
    <div className="flex h-full flex-col items-center justify-center gap-6 p-8 text-center">
      <img src={WORDMARK_URL} alt="Zandrel" draggable={false} className="h-16 w-auto" />
      <p className="max-w-sm text-sm text-ck-secondary">
        The full sign-in screen is not available yet. You can still sign in to your account in the browser.
      </p>
      <Button onClick={signIn} disabled={busy}>
        <LogIn size={16} aria-hidden="true" />
        {busy ? "Signing in…" : "Sign in"}
      </Button>
      {error ? (
        <p role="alert" className="max-w-sm text-xs text-rose-300">
          {error}
        </p>
      ) : null}
    </div>
  );
}
