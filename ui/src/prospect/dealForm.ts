// The deal panel's amounts: what the preview shows and what a save sends.
import { formatMoney } from "../lib/format";

function previewAmount(text: string): number {
  const value = Number(text.trim());
  return text.trim() !== "" && Number.isFinite(value) && value > 0 ? Math.round(value) : 0;
}

export function revenuePreview(valueText: string, monthlyText: string, currency: string): string {
  const value = previewAmount(valueText);
  const monthly = previewAmount(monthlyText);
  if (value > 0 && monthly > 0) return `${formatMoney(value, currency)} one-off + ${formatMoney(monthly, currency)}/mo`;
  if (value > 0) return `${formatMoney(value, currency)} one-off`;
  if (monthly > 0) return `${formatMoney(monthly, currency)}/mo recurring`;
  return "No revenue entered";
}

/** Empty is no amount; otherwise a whole number of 0 or more, or a sentence saying what is wrong. */
export function parseAmount(text: string, fieldName: string): number | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const value = Number(trimmed);
  if (!Number.isFinite(value) || value < 0) throw new Error(`${fieldName} must be a valid positive number.`);
  return Math.round(value);
}

export function amountText(amount: number | null | undefined): string {
  return amount == null ? "" : String(amount);
}
