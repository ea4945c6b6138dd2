import { describe, expect, it } from "vitest";
import {
  leadTypeLabel,
  leadTypeTone,
  scoreBarColor,
  scoreTone,
  sectionLabel,
  statusLabel,
  statusTone,
  websiteQualityLabel,
  websiteQualityTone,
} from "../labels";

describe("lead types", () => {
  it.each([
    ["no_website", "No website", "bg-emerald-500/15 text-emerald-300 ring-emerald-400/30"],
    ["social_only", "Social only", "bg-cyan-500/15 text-cyan-300 ring-cyan-400/30"],
    ["has_website", "Has website", "bg-slate-500/15 text-slate-300 ring-slate-400/25"],
    ["poor_website", "Poor website", "bg-amber-500/15 text-amber-300 ring-amber-400/30"],
    ["broken_website", "Broken website", "bg-rose-500/15 text-rose-300 ring-rose-400/30"],
  ])("%s", (key, label, tone) => {
    expect(leadTypeLabel(key)).toBe(label);
    expect(leadTypeTone(key)).toBe(tone);
  });

  it.each(["unknown", "", "constructor", null])("%j has neither label nor tone", (key) => {
    expect(leadTypeLabel(key)).toBeUndefined();
    expect(leadTypeTone(key)).toBeUndefined();
  });
});

describe("website quality", () => {
  it.each([
    ["no_site", "No site confirmed", "bg-emerald-500/15 text-emerald-300 ring-emerald-400/30"],
    ["good", "Good site", "bg-slate-500/15 text-slate-300 ring-slate-400/25"],
    ["poor", "Needs redesign", "bg-amber-500/15 text-amber-300 ring-amber-400/30"],
    ["broken", "Site down", "bg-rose-500/15 text-rose-300 ring-rose-400/30"],
    ["unknown", "Needs website check", "bg-slate-700/40 text-slate-400 ring-slate-600/40"],
    [null, "Needs website check", "bg-slate-700/40 text-slate-400 ring-slate-600/40"],
    [undefined, "Needs website check", "bg-slate-700/40 text-slate-400 ring-slate-600/40"],
  ])("%j", (key, label, tone) => {
    expect(websiteQualityLabel(key)).toBe(label);
    expect(websiteQualityTone(key)).toBe(tone);
  });
});

describe("statuses", () => {
  it.each([
    ["new", "New", "bg-cyan-500/12 text-cyan-300 ring-cyan-400/25"],
    ["qualified", "Qualified", "bg-cyan-500/12 text-cyan-300 ring-cyan-400/25"],
    ["demo_built", "Site ready", "bg-violet-500/15 text-violet-300 ring-violet-400/30"],
    ["contacted", "Contacted", "bg-cyan-500/12 text-cyan-300 ring-cyan-400/25"],
    ["won", "Won", "bg-emerald-500/15 text-emerald-300 ring-emerald-400/30"],
    ["lost", "Lost", "bg-slate-700/40 text-slate-400 ring-slate-600/40"],
    ["archived", "Archived", "bg-slate-700/40 text-slate-400 ring-slate-600/40"],
    ["paused", undefined, "bg-cyan-500/12 text-cyan-300 ring-cyan-400/25"],
  ])("%s", (key, label, tone) => {
    expect(statusLabel(key)).toBe(label);
    expect(statusTone(key)).toBe(tone);
  });
});

describe("scores", () => {
  it.each([
    [null, "text-slate-400", "var(--ck-text-muted)"],
    [100, "text-emerald-300", "var(--ck-emerald)"],
    [70, "text-emerald-300", "var(--ck-emerald)"],
    [69.9, "text-amber-300", "var(--ck-amber)"],
    [45, "text-amber-300", "var(--ck-amber)"],
    [44, "text-rose-300", "var(--ck-rose)"],
    [1, "text-rose-300", "var(--ck-rose)"],
    [0, "text-rose-300", "var(--ck-text-muted)"],
    [-5, "text-rose-300", "var(--ck-text-muted)"],
  ])("%j", (score, text, bar) => {
    expect(scoreTone(score)).toBe(text);
    expect(scoreBarColor(score)).toBe(bar);
  });
});

describe("sectionLabel", () => {
  it.each([
    ["dashboard", "Dashboard"],
    ["build", "Build Studio"],
    ["settings", "Settings"],
    ["detail", "Detail"],
    ["", ""],
  ])("%j gives %j", (key, label) => {
    expect(sectionLabel(key)).toBe(label);
  });
});
