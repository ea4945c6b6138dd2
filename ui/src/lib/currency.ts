// The display currency: the list of codes and the stored choice.

const CODES = `GBP USD EUR AED AFN ALL AMD ANG AOA ARS AUD AWG AZN BAM BBD BDT BGN BHD BIF BMD BND BOB BRL BSD BTN
BWP BYN BZD CAD CDF CHF CLP CNY COP CRC CUC CUP CVE CZK DJF DKK DOP DZD EGP ERN ETB FJD FKP GEL GHS GIP GMD GNF GTQ
GYD HKD HNL HRK HTG HUF IDR ILS INR IQD IRR ISK JMD JOD JPY KES KGS KHR KMF KPW KRW KWD KYD KZT LAK LBP LKR LRD LSL
LYD MAD MDL MGA MKD MMK MNT MOP MRU MUR MVR MWK MXN MYR MZN NAD NGN NIO NOK NPR NZD OMR PAB PEN PGK PHP PKR PLN PYG
QAR RON RSD RUB RWF SAR SBD SCR SDG SEK SGD SHP SLE SLL SOS SRD SSP STN SVC SYP SZL THB TJS TMT TND TOP TRY TTD TWD
TZS UAH UGX UYU UZS VES VND VUV WST XAF XCD XCG XDR XOF XPF XSU YER ZAR ZMW ZWG ZWL`.split(/\s+/);

export interface Currency {
  code: string;
  label: string;
}

export const DEFAULT_CURRENCY = "GBP";
export const CURRENCY_STORAGE_KEY = "orv:currency";

function currencyNames(): ((code: string) => string) {
  try {
    const names = new Intl.DisplayNames(["en"], { type: "currency" });
    return (code) => {
      try {
        return names.of(code) ?? code;
      } catch {
        return code;
      }
    };
  } catch {
    return (code) => code;
  }
}

const nameOf = currencyNames();
export const CURRENCIES: readonly Currency[] = CODES.map((code) => ({ code, label: nameOf(code) }));

const CODE_SET: ReadonlySet<string> = new Set(CODES);

export function isCurrencyCode(value: unknown): value is string {
  return typeof value === "string" && CODE_SET.has(value);
}

export function normalizeCurrency(value: string | null | undefined): string {
  if (value == null) return DEFAULT_CURRENCY;
  const code = value.trim().toUpperCase();
  return isCurrencyCode(code) ? code : DEFAULT_CURRENCY;
}

type CurrencyStorage = Pick<Storage, "getItem" | "setItem">;

function defaultStorage(): CurrencyStorage | undefined {
  try {
    return typeof window === "undefined" ? undefined : window.localStorage;
  } catch {
    return undefined;
  }
}

export function readStoredCurrency(storage: CurrencyStorage | undefined = defaultStorage()): string {
  if (!storage) return DEFAULT_CURRENCY;
  try {
    return normalizeCurrency(storage.getItem(CURRENCY_STORAGE_KEY));
  } catch {
    return DEFAULT_CURRENCY;
  }
}

/** Stores the normalised code and returns it, whether or not the write succeeded. */
export function storeCurrency(value: string | null | undefined, storage: CurrencyStorage | undefined = defaultStorage()): string {
  const code = normalizeCurrency(value);
  try {
    storage?.setItem(CURRENCY_STORAGE_KEY, code);
  } catch {
    // A failed write leaves the choice for this run only.
  }
  return code;
}
