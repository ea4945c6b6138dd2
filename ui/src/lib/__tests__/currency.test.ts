import { describe, expect, it } from "vitest";
import {
  CURRENCIES,
  CURRENCY_STORAGE_KEY,
  DEFAULT_CURRENCY,
  isCurrencyCode,
  normalizeCurrency,
  readStoredCurrency,
  storeCurrency,
} from "../currency";

function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
  };
}

const failingStorage = {
  getItem: (): string | null => {
    throw new Error("storage disabled");
  },
  setItem: () => {
    throw new Error("quota exceeded");
  },
};

describe("CURRENCIES", () => {
  it("lists 162 distinct codes, GBP, USD and EUR first and the rest alphabetical", () => {
    const codes = CURRENCIES.map((currency) => currency.code);
    expect(codes).toHaveLength(162);
    expect(new Set(codes).size).toBe(162);
    expect(codes.slice(0, 3)).toEqual(["GBP", "USD", "EUR"]);
    const rest = codes.slice(3);
    expect(rest).toEqual([...rest].sort());
    expect(codes.at(-1)).toBe("ZWL");
  });

  it("labels each code with its English name", () => {
    expect(CURRENCIES.find((currency) => currency.code === "GBP")?.label).toBe("British Pound");
    for (const currency of CURRENCIES) expect(currency.label).not.toBe("");
  });
});

describe("codes", () => {
  it.each([
    ["GBP", true],
    ["usd", false],
    [" USD", false],
    ["XYZ", false],
    [42, false],
    [null, false],
  ])("isCurrencyCode(%j) is %j", (value, expected) => {
    expect(isCurrencyCode(value)).toBe(expected);
  });

  it.each([
    ["  usd ", "USD"],
    ["EUR", "EUR"],
    ["XYZ", "GBP"],
    ["", "GBP"],
    [null, "GBP"],
    [undefined, "GBP"],
  ])("normalizeCurrency(%j) gives %s", (value, expected) => {
    expect(normalizeCurrency(value)).toBe(expected);
  });
});

describe("stored currency", () => {
  it("reads and normalises the stored code", () => {
    expect(readStoredCurrency(memoryStorage({ [CURRENCY_STORAGE_KEY]: " eur " }))).toBe("EUR");
    expect(readStoredCurrency(memoryStorage({ [CURRENCY_STORAGE_KEY]: "nope" }))).toBe(DEFAULT_CURRENCY);
    expect(readStoredCurrency(memoryStorage())).toBe(DEFAULT_CURRENCY);
  });

  it("falls back to the default when there is no storage or it fails", () => {
    expect(readStoredCurrency(undefined)).toBe(DEFAULT_CURRENCY);
    expect(readStoredCurrency(failingStorage)).toBe(DEFAULT_CURRENCY);
  });

  it("stores the normalised code and returns it even when the write fails", () => {
    const storage = memoryStorage();
    expect(storeCurrency(" jpy", storage)).toBe("JPY");
    expect(storage.items.get(CURRENCY_STORAGE_KEY)).toBe("JPY");
    expect(storeCurrency("usd", failingStorage)).toBe("USD");
    expect(storeCurrency("usd", undefined)).toBe("USD");
  });

  it("uses the page's local storage by default", () => {
    storeCurrency("chf");
    expect(window.localStorage.getItem(CURRENCY_STORAGE_KEY)).toBe("CHF");
    expect(readStoredCurrency()).toBe("CHF");
  });
});
