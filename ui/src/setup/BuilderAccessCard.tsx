import { Circle, CircleCheck, ExternalLink, LoaderCircle, LogOut, RefreshCw } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { Badge } from "../components/Badge";
import { BusyIcon } from "../components/BusyIcon";
import { Button } from "../components/Button";
import { SegmentedControl } from "../components/SegmentedControl";
import { describeFailure } from "../lib/failure";
import {
  engineAuthStatus,
  engineLogin,
  engineLoginPoll,
  engineLoginSubmitCode,
  engineLogout,
  setEngineAuthMode,
} from "../lib/setup";
import type { EngineAuthStatus, EngineLoginPoll, EngineLoginStart } from "../lib/types";
import { BUILDER_ACCESS, isBuilderReady } from "./builders";
import { ProviderKeyField } from "./ProviderKeyField";

const POLL_INTERVAL_MS = 2000;

const MODE_OPTIONS = [
  { value: "subscription", label: "Subscription" },
  { value: "api_key", label: "API key" },
];

export interface BuilderAccessCardProps {
  engine: "claude" | "codex";
  label: string;
  onChanged: () => void;
}

export function BuilderAccessCard({ engine, label, onChanged }: BuilderAccessCardProps) {
  const texts = BUILDER_ACCESS[engine];
  const [status, setStatus] = useState<EngineAuthStatus>();
  const [pending, setPending] = useState<EngineLoginStart>();
  const [code, setCode] = useState("");
  const [notice, setNotice] = useState<string>();
  const [signingIn, setSigningIn] = useState(false);
  const [unlinking, setUnlinking] = useState(false);
  // Set once the core has ended a sign-in without success: the card then offers a new one.
  const [signInEnded, setSignInEnded] = useState(false);
  const alive = useRef(true);
  // Kept in a ref so that a parent's new callback never restarts the polling.
  const changed = useRef(onChanged);
  changed.current = onChanged;

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const loadStatus = useCallback(
    async (clearNotice = true) => {
      try {
        const next = await engineAuthStatus(engine);
        if (!alive.current) return;
        setStatus(next);
        if (clearNotice) setNotice(undefined);
      } catch (failure) {
        if (alive.current) setNotice(describeFailure(failure) ?? "Could not check sign-in.");
      }
    },
    [engine],
  );

  useEffect(() => {
    void loadStatus();
  }, [loadStatus]);

  // The core answered a finished sign-in: success clears the notice with the
  // fresh status; a failure keeps its reason in view.
  const finishSignIn = useCallback(
    (answer: EngineLoginPoll) => {
      setNotice(answer.message);
      setPending(undefined);
      setCode("");
      setSignInEnded(!answer.ok);
      void loadStatus(answer.ok);
      changed.current();
    },
    [loadStatus],
  );

  // Codex finishes in the browser: ask until the core says the sign-in is over.
  useEffect(() => {
    if (!pending || pending.requiresCode) return;
    let current = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const poll = async () => {
      try {
        const answer = await engineLoginPoll(pending.loginId);
        if (!current) return;
        if (answer.complete) return finishSignIn(answer);
        setNotice(answer.message);
      } catch (failure) {
        if (!current) return;
        setNotice(describeFailure(failure) ?? "Could not finish sign-in.");
      }
      timer = setTimeout(poll, POLL_INTERVAL_MS);
    };
    void poll();
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [pending, finishSignIn]);

  const mode = status?.mode ?? "subscription";
  const ready = isBuilderReady(status);
  const signedIn = status?.subscriptionSignedIn === true;
  const codexWaiting = pending !== undefined && !pending.requiresCode;

  async function chooseMode(value: string) {
    setNotice(undefined);
    setSignInEnded(false);
    try {
      await setEngineAuthMode(engine, value);
      await loadStatus(false);
      onChanged();
    } catch (failure) {
      if (alive.current) setNotice(describeFailure(failure) ?? "Could not change builder access.");
    }
  }

  async function signIn() {
    setSigningIn(true);
    setNotice(undefined);
    setSignInEnded(false);
    try {
      const started = await engineLogin(engine);
      if (!alive.current) return;
      setCode("");
      setPending(started);
      setNotice(started.message);
    } catch (failure) {
      if (alive.current) setNotice(describeFailure(failure) ?? "Sign-in failed.");
    } finally {
      if (alive.current) setSigningIn(false);
    }
  }

  async function unlink() {
    setUnlinking(true);
    setNotice(undefined);
    setSignInEnded(false);
    try {
      const answer = await engineLogout(engine);
      if (!alive.current) return;
      setPending(undefined);
      setCode("");
      setNotice(answer.message);
      await loadStatus(false);
      onChanged();
    } catch (failure) {
      if (alive.current) setNotice(describeFailure(failure) ?? "Could not unlink subscription.");
    } finally {
      if (alive.current) setUnlinking(false);
    }
  }

  async function submitCode() {
    if (!pending || code.trim() === "") return;
    setSigningIn(true);
    setNotice(undefined);
    try {
      const answer = await engineLoginSubmitCode(pending.loginId, code);
      if (alive.current) finishSignIn(answer);
    } catch (failure) {
      // The core takes a sign-in out of its table before it reads the code,
      // so after any refusal this code has nowhere left to go.
      if (!alive.current) return;
      setPending(undefined);
      setCode("");
      setSignInEnded(true);
      setNotice(describeFailure(failure) ?? "Could not submit authorization code.");
    } finally {
      if (alive.current) setSigningIn(false);
    }
  }

  return (
    <div className="flex flex-col gap-3 rounded-xl border border-white/5 bg-white/[0.02] p-3" data-builder={engine}>
      <div className="flex items-start gap-3">
        <div className="min-w-0 flex-1">
          <p className="text-sm font-semibold text-ck-text">{label}</p>
          <p className="text-xs text-ck-muted">{mode === "api_key" ? texts.keyLabel : texts.subscriptionName}</p>
        </div>
        {ready ? (
          <Badge className="bg-emerald-500/15 text-emerald-300 ring-emerald-400/30">
            <CircleCheck size={12} aria-hidden="true" />
            Ready
          </Badge>
        ) : (
          <Badge className="bg-amber-500/15 text-amber-300 ring-amber-400/30">
            <Circle size={12} aria-hidden="true" />
            {status?.message ?? "Checking"}
          </Badge>
        )}
      </div>

      <SegmentedControl size="sm" options={MODE_OPTIONS} value={mode} onChange={(value) => void chooseMode(value)} />

      {mode === "subscription" ? (
        <div className="flex flex-wrap items-center gap-2">
          <Button size="sm" variant="secondary" onClick={signIn} disabled={signingIn || unlinking}>
            <BusyIcon icon={ExternalLink} busy={signingIn} />
            {signedIn ? "Reauthorize in browser" : "Authorize in browser"}
          </Button>
          {signedIn ? (
            <Button
              size="sm"
              variant="ghost"
              className="!text-rose-300 hover:!bg-rose-500/10"
              onClick={unlink}
              disabled={signingIn || unlinking}
            >
              <BusyIcon icon={LogOut} busy={unlinking} />
              Unlink subscription
            </Button>
          ) : null}
        </div>
      ) : (
        <ProviderKeyField
          provider={texts.provider}
          label={texts.keyLabel}
          placeholder={texts.keyPlaceholder}
          onChanged={() => {
            void loadStatus(false);
            onChanged();
          }}
        />
      )}

      {pending?.requiresCode && mode === "subscription" ? (
        <form
          className="flex items-center gap-2"
          onSubmit={(event) => {
            event.preventDefault();
            if (!signingIn) void submitCode();
          }}
        >
          <input
            className="ck-input"
            aria-label="Claude authorization code"
            placeholder="Claude authorization code"
            autoComplete="off"
            spellCheck={false}
            value={code}
            onChange={(event) => setCode(event.target.value)}
          />
          <Button type="submit" size="sm" disabled={signingIn || code.trim() === ""}>
            {signingIn ? <LoaderCircle size={14} className="animate-spin" aria-hidden="true" /> : null}
            Submit
          </Button>
        </form>
      ) : null}

      {notice ? (
        <div className="flex flex-wrap items-center gap-2 text-xs text-ck-secondary" role="status">
          {codexWaiting ? <RefreshCw size={12} className="animate-spin" aria-hidden="true" /> : null}
          <span className="break-words">{notice}</span>
          {signInEnded && mode === "subscription" ? (
            <Button size="sm" variant="ghost" onClick={signIn} disabled={signingIn || unlinking}>
              Start a new sign-in
            </Button>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
