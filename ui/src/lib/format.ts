// Dates (always in UTC) and money in the display currency.

export type DateValue = string | number;

const DATE_OPTIONS: Intl.DateTimeFormatOptions = { day: "2-digit", month: "short", year: "numeric", timeZone: "UTC" };

/** "05 Mar 2025"; an unreadable value gives the platform's text for an invalid date. */
export function formatDate(value: DateValue): string {
  return new Date(value).toLocaleDateString("en-GB", DATE_OPTIONS);
}

/** "05 Mar 2025, 14:07" on the 24-hour clock. */
export function formatDateTime(value: DateValue): string {
  return new Date(value).toLocaleString("en-GB", { ...DATE_OPTIONS, hour: "2-digit", minute: "2-digit" });
}

function finiteAmount(amount: unknown): number {
  return typeof amount === "number" && Number.isFinite(amount) ? amount : 0;
}

export function formatMoney(amount: unknown, currency: string, options?: { maximumFractionDigits?: number }): string {
  return new Intl.NumberFormat("en", {
    style: "currency",
    currency,
    currencyDisplay: "narrowSymbol",
    minimumFractionDigits: 0,
    maximumFractionDigits: options?.maximumFractionDigits ?? 0,
  }).format(finiteAmount(amount));
}

/** Thousands as "k" with at most one decimal: 1500 gives £1.5k; there is no larger unit. */
export function formatMoneyCompact(amount: unknown, currency: string): string {
  const value = finiteAmount(amount);
  if (Math.abs(value) < 1000) return formatMoney(value, currency);
  const maximumFractionDigits = value % 1000 === 0 ? 0 : 1;
  return `${formatMoney(value / 1000, currency, { maximumFractionDigits })}k`;
}

/** A count and its noun, the singular for exactly one: "1 deal", "0 deals", "2 open deals". */
export function formatCount(count: number, singular: string, plural = `${singular}s`): string {
  return `${count} ${count === 1 ? singular : plural}`;
}
