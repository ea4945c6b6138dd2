import { Handshake } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "../components/Button";
import { SectionHeader } from "../components/SectionHeader";
import { engineApi } from "../lib/engine";
import { describeFailure } from "../lib/failure";
import { formatDate } from "../lib/format";
import { statusLabel } from "../lib/labels";
import { useMounted } from "../lib/useMounted";
import { amountText, parseAmount, revenuePreview } from "./dealForm";

const STATUSES = ["new", "qualified", "demo_built", "contacted", "won", "lost", "archived"];

export interface DealPanelProps {
  prospectId: string;
  status: string;
  dealAmount: number | null | undefined;
  monthlyRecurringAmount: number | null | undefined;
  currency: string;
  contactedAt: string | null | undefined;
  wonAt: string | null | undefined;
  onChanged: () => void;
}

export function DealPanel(props: DealPanelProps) {
  const { prospectId, status, dealAmount, monthlyRecurringAmount, currency, contactedAt, wonAt, onChanged } = props;
  const mounted = useMounted();
  const [chosenStatus, setChosenStatus] = useState(status);
  const [valueText, setValueText] = useState(amountText(dealAmount));
  const [monthlyText, setMonthlyText] = useState(amountText(monthlyRecurringAmount));
  const [saving, setSaving] = useState(false);
  const [message, setMessage] = useState<{ tone: "ok" | "error"; text: string }>();

  // The values this panel just saved; their arrival from the engine keeps "Saved" on show.
  const justSaved = useRef<string>(undefined);
  useEffect(() => {
    setChosenStatus(status);
    setValueText(amountText(dealAmount));
    setMonthlyText(amountText(monthlyRecurringAmount));
    if (justSaved.current !== JSON.stringify([prospectId, status, dealAmount ?? null, monthlyRecurringAmount ?? null])) {
      setMessage(undefined);
    }
    justSaved.current = undefined;
  }, [prospectId, status, dealAmount, monthlyRecurringAmount]);

  const unsaved =
    chosenStatus !== status || valueText !== amountText(dealAmount) || monthlyText !== amountText(monthlyRecurringAmount);

  // A change after a save or a failed one makes its message out of date.
  function edit(set: (text: string) => void, text: string) {
    set(text);
    setMessage(undefined);
  }

  async function save() {
    setSaving(true);
    setMessage(undefined);
    try {
      // Both amounts are checked before anything is sent.
      const amount = parseAmount(valueText, "Project value");
      const monthly = parseAmount(monthlyText, "Monthly recurring");
      // The amounts and the status go in one engine change, so a failure leaves neither half-saved.
      await engineApi.setDeal(prospectId, amount, monthly, chosenStatus);
      if (!mounted.current) return;
      justSaved.current = JSON.stringify([prospectId, chosenStatus, amount, monthly]);
      setMessage({ tone: "ok", text: "Saved" });
      onChanged();
    } catch (failure) {
      if (mounted.current) setMessage({ tone: "error", text: describeFailure(failure) ?? "Save failed." });
    } finally {
      if (mounted.current) setSaving(false);
    }
  }

  return (
    <section className="ck-panel flex flex-col gap-4 rounded-2xl p-5">
      <SectionHeader
        icon={Handshake}
        title="Deal & pipeline"
        action={
          <span className="flex flex-col items-end text-[11px] text-ck-muted">
            {contactedAt ? <span>Contacted {formatDate(contactedAt)}</span> : null}
            {chosenStatus === "won" && wonAt ? <span>Won {formatDate(wonAt)}</span> : null}
          </span>
        }
      />
      <div className="grid gap-3 @xl:grid-cols-3">
        <label className="flex flex-col gap-1 text-xs text-ck-secondary">
          Status
          <select
            className="ck-input"
            value={chosenStatus}
            onChange={(event) => edit(setChosenStatus, event.target.value)}
          >
            {STATUSES.map((option) => (
              <option key={option} value={option}>
                {statusLabel(option)}
              </option>
            ))}
          </select>
        </label>
        <label className="flex flex-col gap-1 text-xs text-ck-secondary">
          Project value ({currency})
          <input className="ck-input" inputMode="decimal" placeholder="450" value={valueText} onChange={(event) => edit(setValueText, event.target.value)} />
        </label>
        <label className="flex flex-col gap-1 text-xs text-ck-secondary">
          Monthly recurring ({currency})
          <input className="ck-input" inputMode="decimal" placeholder="49" value={monthlyText} onChange={(event) => edit(setMonthlyText, event.target.value)} />
        </label>
      </div>
      <div className="flex flex-wrap items-center gap-3">
        <p className="text-xs text-ck-secondary">
          Revenue: <span className="text-ck-text">{revenuePreview(valueText, monthlyText, currency)}</span>
        </p>
        {unsaved ? <span className="text-[11px] text-amber-300">Unsaved changes</span> : null}
        <Button size="sm" className="ml-auto" disabled={saving || !unsaved} onClick={() => void save()}>
          Save
        </Button>
      </div>
      {message ? (
        <p role={message.tone === "error" ? "alert" : "status"} className={`text-xs ${message.tone === "error" ? "text-rose-300" : "text-emerald-300"}`}>
          {message.text}
        </p>
      ) : null}
    </section>
  );
}
