import { afterEach, describe, expect, it } from "vitest";
import { formatCount, formatDate, formatDateTime, formatMoney, formatMoneyCompact } from "../format";

const originalTz = process.env.TZ;
afterEach(() => {
  process.env.TZ = originalTz;
});

// Intl may separate a code from the number with a no-break space.
const plain = (text: string) => text.replace(/\u00a0/g, " ");

describe("formatMoney", () => {
  it.each([
    [1234.5, "GBP", undefined, "£1,235"],
    [1234.4, "GBP", undefined, "£1,234"],
    [-2.5, "GBP", undefined, "-£3"],
    [1234.5, "USD", undefined, "$1,235"],
    [1234.5, "CAD", undefined, "$1,235"],
    [1234.5, "AUD", undefined, "$1,235"],
    [1234.5, "CHF", undefined, "CHF 1,235"],
    [1234.56, "EUR", 2, "€1,234.56"],
    [1234.5, "EUR", 2, "€1,234.5"],
    ["12", "GBP", undefined, "£0"],
    [Number.NaN, "GBP", undefined, "£0"],
    [Number.POSITIVE_INFINITY, "GBP", undefined, "£0"],
    [null, "GBP", undefined, "£0"],
  ])("%j in %s (%j digits) gives %s", (amount, currency, digits, expected) => {
    const options = digits === undefined ? undefined : { maximumFractionDigits: digits };
    expect(plain(formatMoney(amount, currency, options))).toBe(expected);
  });
});

describe("formatMoneyCompact", () => {
  it.each([
    [999, "£999"],
    [999.6, "£1,000"],
    [1000, "£1k"],
    [1234, "£1.2k"],
    [1500, "£1.5k"],
    [2000, "£2k"],
    [12345, "£12.3k"],
    [999999, "£1,000k"],
    [1250000, "£1,250k"],
    [-1500, "-£1.5k"],
    [Number.NaN, "£0"],
  ])("%j gives %s", (amount, expected) => {
    expect(formatMoneyCompact(amount, "GBP")).toBe(expected);
  });
});

describe("dates", () => {
  it("shows the day in UTC, not in the local zone", () => {
    process.env.TZ = "America/Noronha"; // two hours behind UTC
    const lateOnTheFifth = new Date("2025-03-05T23:30:00-02:00").getTime();
    expect(formatDate(lateOnTheFifth)).toBe("06 Mar 2025");
  });

  it("formats a date-time text on the 24-hour clock", () => {
    expect(formatDateTime("2025-03-05T14:07:00Z")).toBe("05 Mar 2025, 14:07");
    expect(formatDate("2025-03-05T14:07:00Z")).toBe("05 Mar 2025");
  });

  it("gives the platform's invalid-date text for an unreadable value", () => {
    expect(formatDate("not a date")).toBe("Invalid Date");
    expect(formatDateTime("not a date")).toBe("Invalid Date");
  });
});

describe("formatCount", () => {
  it.each<[number, string, string | undefined, string]>([
    [1, "deal", undefined, "1 deal"],
    [0, "deal", undefined, "0 deals"],
    [2, "deal", undefined, "2 deals"],
    [1, "open deal", undefined, "1 open deal"],
    [12, "open deal", undefined, "12 open deals"],
    [1, "page", undefined, "1 page"],
    [6, "page", undefined, "6 pages"],
    [1, "business", "businesses", "1 business"],
    [3, "business", "businesses", "3 businesses"],
  ])("%i with %s (%s) gives %s", (count, singular, plural, expected) => {
    expect(formatCount(count, singular, plural)).toBe(expected);
  });
});
