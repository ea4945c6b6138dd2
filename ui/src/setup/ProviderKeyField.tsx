import { Key } from "lucide-react";
import { useEffect, useState, type FormEvent } from "react";
import { Button } from "../components/Button";
import { describeFailure } from "../lib/failure";
import { clearProviderKey, providerKeyPresent, setProviderKey } from "../lib/setup";

export interface ProviderKeyFieldProps {
  provider: string;
  label: string;
  placeholder: string;
  disabled?: boolean;
  onChanged?: () => void;
}

export function ProviderKeyField({ provider, label, placeholder, disabled = false, onChanged }: ProviderKeyFieldProps) {
  const [saved, setSaved] = useState<boolean>();
  const [value, setValue] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string>();
  const [presenceAsked, setPresenceAsked] = useState(0);

  useEffect(() => {
    let current = true;
    providerKeyPresent(provider).then(
      (present) => current && setSaved(present === true),
      () => current && setSaved(false),
    );
    return () => {
      current = false;
    };
  }, [provider, presenceAsked]);

  async function run(action: () => Promise<unknown>, fallback: string, after: () => void) {
    setBusy(true);
    setError(undefined);
    try {
      await action();
      after();
      setPresenceAsked((count) => count + 1);
      onChanged?.();
    } catch (failure) {
      setError(describeFailure(failure) ?? fallback);
    } finally {
      setBusy(false);
    }
  }

  function save(event?: FormEvent) {
    event?.preventDefault();
    if (busy || disabled || value.trim() === "") return;
    void run(() => setProviderKey(provider, value), "Could not save the key.", () => setValue(""));
  }

  function clear() {
    void run(() => clearProviderKey(provider), "Could not clear the key.", () => {});
  }

  return (
    <form className="flex flex-col gap-2" onSubmit={save}>
      <p className="flex items-center gap-1.5 text-xs font-medium text-ck-secondary">
        <Key size={13} aria-hidden="true" />
        {label}
        {saved ? <span className="text-emerald-300">· saved</span> : null}
      </p>
      <div className="flex items-center gap-2">
        <input
          type="password"
          className="ck-input"
          aria-label={label}
          autoComplete="off"
          spellCheck={false}
          value={value}
          placeholder={saved ? "•••••••• (saved)" : placeholder}
          disabled={disabled}
          onChange={(event) => setValue(event.target.value)}
        />
        <Button type="submit" size="sm" disabled={busy || disabled || value.trim() === ""}>
          Save
        </Button>
        {saved ? (
          <Button variant="secondary" size="sm" onClick={clear} disabled={busy || disabled}>
            Clear
          </Button>
        ) : null}
      </div>
      {error ? (
        <p role="alert" className="text-xs text-rose-300">
          {error}
        </p>
      ) : null}
    </form>
  );
}
