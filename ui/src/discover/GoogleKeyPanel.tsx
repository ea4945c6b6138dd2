import { ExternalLink, KeyRound } from "lucide-react";
import { useState } from "react";
import { Button } from "../components/Button";
import { describeFailure } from "../lib/failure";
import { GOOGLE_PLACES_CREDENTIALS_URL } from "../lib/outsidePages";
import { setProviderKey } from "../lib/setup";
import { useMounted } from "../lib/useMounted";

export interface GoogleKeyPanelProps {
  /** Unknown until the core has answered. */
  known: boolean;
  message: string | undefined;
  onSaved: () => void;
  onOpenExternalUrl: (url: string) => void;
}

export function GoogleKeyPanel({ known, message, onSaved, onOpenExternalUrl }: GoogleKeyPanelProps) {
  const mounted = useMounted();
  const [key, setKey] = useState("");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string>();

  async function save() {
    const trimmed = key.trim();
    if (!trimmed || saving) return;
    setSaving(true);
    setError(undefined);
    try {
      await setProviderKey("google_places", trimmed);
      if (!mounted.current) return;
      setKey("");
      onSaved();
    } catch (failure) {
      if (mounted.current) setError(describeFailure(failure) ?? "Could not save Google Places key.");
    } finally {
      if (mounted.current) setSaving(false);
    }
  }

  return (
    <div className="flex flex-col gap-2 rounded-xl border border-amber-400/20 bg-amber-500/5 p-3">
      <div className="flex items-center gap-2">
        <KeyRound size={14} className="text-amber-300" aria-hidden="true" />
        <span className="text-sm font-medium text-ck-text">Google Places access</span>
        <span className="ml-auto text-[11px] text-amber-300">{known ? "Key needed" : "Checking"}</span>
      </div>
      <p className="text-xs text-ck-secondary">Open Google setup, paste the API key here, then save it.</p>
      <div className="flex gap-2">
        <input
          type="password"
          className="ck-input"
          placeholder="Paste Google Places API key"
          aria-label="Paste Google Places API key"
          value={key}
          onChange={(event) => setKey(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") {
              event.preventDefault();
              void save();
            }
          }}
        />
        <Button size="sm" className="!h-9" disabled={saving || !key.trim()} onClick={() => void save()}>
          {saving ? "Saving" : "Save"}
        </Button>
      </div>
      <Button variant="ghost" size="sm" className="self-start" onClick={() => onOpenExternalUrl(GOOGLE_PLACES_CREDENTIALS_URL)}>
        <ExternalLink size={13} aria-hidden="true" /> Open Google setup
      </Button>
      {error || message ? (
        <p role="alert" className="text-xs text-rose-300">
          {error ?? message}
        </p>
      ) : null}
    </div>
  );
}
