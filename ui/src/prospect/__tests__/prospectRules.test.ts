import { describe, expect, it } from "vitest";
import { prospect } from "../../testing/records";
import { contactLink, contactWith, mapsSearchUrl, type ContactField } from "../contactLinks";
import { amountText, parseAmount, revenuePreview } from "../dealForm";
import { formatDelta, parseQualitySignal } from "../qualitySignals";
import { progressLine, readCheckReply } from "../websiteCheck";

describe("quality-signal parsing", () => {
  const cases: Array<[string, Partial<ReturnType<typeof parseQualitySignal>>]> = [
    ["Reviews (+12)", { label: "Reviews", delta: 12, tone: "positive", affectsScore: true }],
    ["Reviews (-3)", { label: "Reviews", delta: -3, tone: "negative", affectsScore: true }],
    ["No website found (+0)", { label: "No website found", delta: 0, tone: "positive", affectsScore: true }],
    ["PERMANENTLY closed", { label: "PERMANENTLY closed", delta: undefined, tone: "negative", affectsScore: true }],
    ["Opening hours listed", { label: "Opening hours listed", delta: undefined, tone: "neutral", affectsScore: false }],
    ["Reviews(+12)", { label: "Reviews(+12)", delta: undefined, affectsScore: false }],
    ["Reviews (12)", { label: "Reviews (12)", delta: undefined }],
    [
      "google maps https://maps.example/place/1",
      { label: "Google Maps listing", address: "https://maps.example/place/1", tone: "neutral" },
    ],
    [
      "  Facebook page   HTTP://fb.example/oak (+4) ",
      { label: "Facebook page", address: "HTTP://fb.example/oak", delta: 4, raw: "Facebook page   HTTP://fb.example/oak (+4)" },
    ],
    ["https://only.example", { label: "https://only.example", address: "https://only.example" }],
  ];
  it.each(cases)("%j", (text, expected) => {
    expect(parseQualitySignal(text)).toMatchObject(expected);
  });

  it.each([
    [12, "+12"],
    [0, "+0"],
    [-3, "-3"],
  ])("shows delta %i as %j", (delta, text) => {
    expect(formatDelta(delta)).toBe(text);
  });
});

describe("deal validation", () => {
  const amounts: Array<[string, number | null | string]> = [
    ["", null],
    ["   ", null],
    ["12.6", 13],
    ["0", 0],
    ["450", 450],
    ["-5", "Project value must be a valid positive number."],
    ["abc", "Project value must be a valid positive number."],
    ["Infinity", "Project value must be a valid positive number."],
    [" 450 ", 450],
    ["12.", 12],
    [".6", 1],
    ["999999999", 999999999],
    ["999999999.4", 999999999],
    ["999999999.5", "Project value must be a valid positive number."],
    ["1000000000", "Project value must be a valid positive number."],
    ["99999999999999999999999", "Project value must be a valid positive number."],
    ["1e23", "Project value must be a valid positive number."],
    ["1e3", "Project value must be a valid positive number."],
    ["0x1F", "Project value must be a valid positive number."],
    ["0b11", "Project value must be a valid positive number."],
    ["+5", "Project value must be a valid positive number."],
    ["1,000", "Project value must be a valid positive number."],
    ["1 000", "Project value must be a valid positive number."],
    [".", "Project value must be a valid positive number."],
  ];
  it.each(amounts)("%j gives %j", (text, expected) => {
    if (typeof expected === "string") expect(() => parseAmount(text, "Project value")).toThrow(expected);
    else expect(parseAmount(text, "Project value")).toBe(expected);
  });

  const previews: Array<[string, string, string]> = [
    ["450", "49", "£450 one-off + £49/mo"],
    ["450.4", "", "£450 one-off"],
    ["", "49", "£49/mo recurring"],
    ["-5", "x", "No revenue entered"],
    ["0", "0", "No revenue entered"],
    ["0x1F", "1e3", "No revenue entered"],
    ["1000000000", "999999999", "£999,999,999/mo recurring"],
  ];
  it.each(previews)("previews %j and %j as %j", (value, monthly, text) => {
    expect(revenuePreview(value, monthly, "GBP")).toBe(text);
  });

  it("shows an absent amount as an empty field", () => {
    expect([amountText(null), amountText(undefined), amountText(0), amountText(450)]).toEqual(["", "", "0", "450"]);
  });

  it("shows a stored amount as plain digits, however large", () => {
    expect([amountText(1e23), amountText(12.5)]).toEqual(["100000000000000000000000", "12.5"]);
  });
});

describe("contact links", () => {
  const links: Array<[ContactField, string, string | undefined]> = [
    ["phone", " 0113 496 0000 ", "tel:0113 496 0000"],
    ["email", "joe@oak.test", "mailto:joe@oak.test"],
    ["address", "1 High Street", undefined],
    ["socialUrl", "facebook.com/oak", "https://facebook.com/oak"],
    ["detectedWebsite", "http://oak.test", "http://oak.test"],
    ["detectedWebsite", "web+oak:home", "web+oak:home"],
    ["detectedWebsite", "  ", undefined],
  ];
  it.each(links)("%s %j links to %j", (field, value, link) => {
    expect(contactLink(field, value)).toBe(link);
  });

  it("sends the other four fields as they are when one is cleared", () => {
    const current = prospect({ phone: "0123", email: "joe@oak.test", address: "1 High St", socialUrl: null });
    expect(contactWith(current, "email", "   ")).toEqual({
      phone: "0123",
      email: null,
      address: "1 High St",
      socialUrl: null,
      detectedWebsite: null,
    });
  });

  it("searches Maps by name and address, else town", () => {
    expect(mapsSearchUrl("https://maps.test", { name: "Oak & Co", address: "1 High St", city: "Leeds" })).toBe(
      "https://maps.test/maps/search/?api=1&query=Oak+%26+Co%2C+1+High+St",
    );
    expect(mapsSearchUrl("https://maps.test", { name: "Oak", city: "Leeds" })).toBe(
      "https://maps.test/maps/search/?api=1&query=Oak%2C+Leeds",
    );
  });
});

describe("website check replies", () => {
  const replies: Array<[string, Parameters<typeof readCheckReply>[0], ReturnType<typeof readCheckReply>]> = [
    [
      "model missing with a note",
      { ok: false, aiAnalysis: { status: "model_missing", note: "Gemma is not downloaded." } },
      { kind: "model_missing", message: "Gemma is not downloaded." },
    ],
    [
      "AI unavailable without a note",
      { ok: true, aiAnalysis: { status: "unavailable" } },
      { kind: "model_missing", message: "Download local website AI to enable full Website Check." },
    ],
    [
      "an error naming the website AI",
      { ok: false, error: "Download Local Website AI first." },
      { kind: "model_missing", message: "Download Local Website AI first." },
    ],
    ["a plain failure", { ok: false, error: "The site timed out." }, { kind: "failed", message: "The site timed out." }],
    ["a failure without words", { ok: false }, { kind: "failed", message: "Website check failed." }],
    [
      "success with pages and an AI note",
      { ok: true, message: "Site is dated.", pagesCrawled: 4, aiAnalysis: { status: "succeeded", note: "Layout from 2012." } },
      { kind: "done", message: "Site is dated. Crawled 4 pages. Layout from 2012." },
    ],
    ["success with one page", { ok: true, pagesCrawled: 1 }, { kind: "done", message: "Website check complete. Crawled 1 page." }],
  ];
  it.each(replies)("%s", (_name, reply, outcome) => {
    expect(readCheckReply(reply)).toEqual(outcome);
  });

  const progress: Array<[number | null, string, number, string]> = [
    [null, "", 28, "Working - Starting download..."],
    [41.6, "pulling layers", 42, "42% - pulling layers"],
    [0.4, "starting", 3, "0% - starting"],
    [100, "done", 100, "100% - done"],
  ];
  it.each(progress)("progress %j %j", (percent, message, width, text) => {
    expect(progressLine({ percent, message })).toEqual({ width, text });
  });
});
