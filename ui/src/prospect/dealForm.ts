// The deal panel's amounts: what the preview shows and what a save sends.
import { formatMoney } from "../lib/format";

/**
 * The largest amount a deal takes: nine digits. The engine keeps the same bound, so every
 * total of up to nine million deals stays a whole number below Number.MAX_SAFE_INTEGER.
 */
export const MAX_AMOUNT = 999_999_999;

// Plain decimal digits, with an optional fraction: no sign, exponent, hexadecimal or separators.
const PLAIN_DECIMAL = /^(\d+(\.\d*)?|\.\d+)$/;

/** The whole amount a text stands for, or undefined when it is no amount the store keeps. */
function wholeAmount(text: string): number | undefined {
  const trimmed = text.trim();
  if (!PLAIN_DECIMAL.test(trimmed)) return undefined;
  const value = Math.round(Number(trimmed));
  return value <= MAX_AMOUNT ? value : undefined;
}

function previewAmount(text: string): number {
  const value = wholeAmount(text);
  return value !== undefined && value > 0 ? value : 0;
}

export function revenuePreview(valueText: string, monthlyText: string, currency: string): string {
  const value = previewAmount(valueText);
  const monthly = previewAmount(monthlyText);
  if (value > 0 && monthly > 0) return `${formatMoney(value, currency)} one-off + ${formatMoney(monthly, currency)}/mo`;
  if (value > 0) return `${formatMoney(value, currency)} one-off`;
  if (monthly > 0) return `${formatMoney(monthly, currency)}/mo recurring`;
  return "No revenue entered";
}

/** Empty is no amount; otherwise a whole number from 0 to MAX_AMOUNT, or a sentence saying what is wrong. */
export function parseAmount(text: string, fieldName: string): number | null {
  if (text.trim() === "") return null;
  const value = wholeAmount(text);
  if (value === undefined) throw new Error(`${fieldName} must be a valid positive number.`);
  return value;
}

/** A stored amount as the field shows it: plain digits, never an exponent. */
export function amountText(amount: number | null | undefined): string {
  if (amount == null) return "";
  return amount.toLocaleString("en", { useGrouping: false, maximumFractionDigits: 20 });
}
