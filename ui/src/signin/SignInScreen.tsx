import { CircleCheck, LoaderCircle } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "../components/Button";
import { WORDMARK_URL } from "../components/wordmark";
import { authReopenSignIn, authSignIn } from "../lib/auth";
import { onAuthProgress } from "../lib/events";
import { describeFailure } from "../lib/failure";
import type { Unlisten } from "../lib/shell";
import type { AuthProgress, UserInfo } from "../lib/types";

export type SignInPhase = "idle" | "waiting" | "validated" | "complete";

const COMPLETE_MESSAGE = "Successfully logged in to the app.";
const SIGN_IN_FALLBACK = "Sign-in failed. Please try again.";
const REOPEN_FALLBACK = "Could not reopen the sign-in window.";
const EXPIRED = "That sign-in window expired or was closed. Reopen it to continue.";
const VALIDATED_HINT = "Browser sign-in is complete. Finalizing your app session…";
const IDLE_HINT = "A secure browser window will open to sign in. You can use Google, Apple, or email.";

/** The main button's text while a sign-in runs: the core's own words first. */
export function progressLabel(phase: SignInPhase, message: string | undefined): string {
  if (message) return message;
  if (phase === "validated") return "Authentication validated";
  if (phase === "complete") return COMPLETE_MESSAGE;
  return "Waiting for browser…";
}

/** What a failed sign-in shows: a timed-out window is explained, anything else shown as the core said it. */
export function signInFailureText(failure: unknown): string {
  const text = describeFailure(failure) ?? SIGN_IN_FALLBACK;
  return /timed out/i.test(text) ? EXPIRED : text;
}

export interface SignInScreenProps {
  onSignedIn: (user: UserInfo) => void;
}

export function SignInScreen({ onSignedIn }: SignInScreenProps) {
  const [busy, setBusy] = useState(false);
  const [reopening, setReopening] = useState(false);
  const [error, setError] = useState<string>();
  const [phase, setPhase] = useState<SignInPhase>("idle");
  const [message, setMessage] = useState<string>();

  const mounted = useRef(false);
  // Kept beside the state so that a click landing before the next render cannot start a second flow.
  const signingIn = useRef(false);
  const reopenRunning = useRef(false);
  // Counts sign-in attempts, so that a reopen answer can tell whether its attempt is still the one running.
  const attempt = useRef(0);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    let alive = true;
    let unlisten: Unlisten | undefined;
    onAuthProgress((progress: AuthProgress | null) => {
      if (!alive || !progress) return;
      if (progress.status === "validated" || progress.status === "complete") setPhase(progress.status);
      if (typeof progress.message === "string" && progress.message !== "") setMessage(progress.message);
    }).then(
      (undo) => {
        if (alive) unlisten = undo;
        else undo();
      },
      () => {
        // Without the event the screen still ends on the sign-in command's own answer.
      },
    );
    return () => {
      alive = false;
      unlisten?.();
    };
  }, []);

  const signIn = async () => {
    if (signingIn.current) return;
    signingIn.current = true;
    attempt.current += 1;
    setBusy(true);
    setError(undefined);
    setPhase("waiting");
    setMessage(undefined);

    let signedIn: UserInfo | undefined;
    try {
      const user = await authSignIn();
      // Nobody is left to tell once the screen has gone.
      if (!mounted.current) return;
      setPhase("complete");
      setMessage(COMPLETE_MESSAGE);
      signedIn = user;
    } catch (failure) {
      if (!mounted.current) return;
      setPhase("idle");
      setMessage(undefined);
      setError(signInFailureText(failure));
    } finally {
      signingIn.current = false;
      if (mounted.current) setBusy(false);
    }
    // Outside the try, so that a fault of the caller is never shown as a failed sign-in.
    if (signedIn) onSignedIn(signedIn);
  };

  const reopen = async () => {
    if (reopenRunning.current) return;
    reopenRunning.current = true;
    const forAttempt = attempt.current;
    setReopening(true);
    setError(undefined);
    try {
      await authReopenSignIn();
    } catch (failure) {
      // Once its sign-in has ended, that sign-in's own outcome is what the screen shows.
      const stillRunning = signingIn.current && attempt.current === forAttempt;
      if (mounted.current && stillRunning) setError(describeFailure(failure) ?? REOPEN_FALLBACK);
    } finally {
      reopenRunning.current = false;
      if (mounted.current) setReopening(false);
    }
  };

  const waiting = phase === "waiting";
  const mainLabel = busy ? progressLabel(phase, message) : error ? "Reopen sign-in window" : "Sign in";
  const hint = busy && phase === "validated" ? VALIDATED_HINT : IDLE_HINT;

  return (
    <div className="flex h-full flex-col items-center justify-center p-8 text-center text-ck-text">
      <img
        src={WORDMARK_URL}
        alt="Zandrel"
        draggable={false}
        className="h-16 w-auto max-w-[320px] select-none"
      />
      <p className="mt-3 text-sm text-ck-muted">Sign in to continue</p>

      {/* Less faded than the kit's disabled look: while busy it carries the progress label. */}
      <Button onClick={signIn} disabled={busy} className="mt-8 min-w-[260px] font-semibold disabled:opacity-75">
        {busy ? (
          waiting ? (
            <LoaderCircle size={16} className="animate-spin" aria-hidden="true" />
          ) : (
            <CircleCheck size={16} aria-hidden="true" />
          )
        ) : null}
        {mainLabel}
      </Button>

      {busy && waiting ? (
        <button
          type="button"
          onClick={reopen}
          disabled={reopening}
          className="mt-3 inline-flex items-center gap-1.5 text-xs font-medium text-emerald-400 transition hover:text-emerald-300 disabled:pointer-events-none disabled:opacity-60"
        >
          {reopening ? <LoaderCircle size={12} className="animate-spin" aria-hidden="true" /> : null}
          Reopen window
        </button>
      ) : null}

      {error ? (
        <p role="alert" className="mt-4 max-w-sm text-xs text-rose-300">
          {error}
        </p>
      ) : (
        <p className="mt-4 max-w-sm text-xs text-ck-muted">{hint}</p>
      )}
    </div>
  );
}
