import { LoaderCircle, Radar } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { Button } from "../components/Button";
import { SegmentedControl } from "../components/SegmentedControl";
import { engineApi } from "../lib/engine";
import { describeFailure } from "../lib/failure";
import { providerKeyPresent } from "../lib/setup";
import type { DiscoveryResult, IndustryOption } from "../lib/types";
import { useMounted } from "../lib/useMounted";
import { BUSINESS_TYPES, DISCOVERY_SOURCES, QUICK_PICKS, type DiscoverySource } from "./businessTypes";
import { ChipBox, type ChipOption } from "./ChipBox";
import { AREA_SEPARATORS, splitTyped, TYPE_SEPARATORS } from "./chipText";
import { countryLabel, placeKey, presetsFor, qualifyArea, stripCountry } from "./places";
import { AREA_GROUPS } from "./placePresets";
import { CountryPicker } from "./CountryPicker";
import { DiscoverResults, type QuickCheckState } from "./DiscoverResults";
import { clampField, LIMIT_START, quickCheckNote, RADIUS_START, runDiscovery, uniqueByPlaceKey } from "./discoverRun";
import { GoogleKeyPanel } from "./GoogleKeyPanel";
import { RECENT_RUN_LIMIT, RecentRuns, type RecentRun } from "./RecentRuns";
import { exactSuggestion, suggestionText, useAreaSuggestions } from "./useAreaSuggestions";

export interface DiscoverScreenProps {
  onReload: () => void;
  onOpenProspect: (prospectId: string) => void;
  onBuild: (prospectId: string) => void;
  onOpenUrl: (url: string, title?: string) => void;
  onOpenExternalUrl: (url: string) => void;
}

const KEY_NEEDED = "Save a Google Places key before using Google Places, or switch back to OpenStreetMap.";
const TYPE_OPTION_LIMIT = 120;

function newSessionToken(): string {
  return typeof crypto !== "undefined" && "randomUUID" in crypto
    ? crypto.randomUUID()
    : Math.random().toString(36).slice(2) + Math.random().toString(36).slice(2);
}

const sameText = (a: string, b: string) => placeKey(a) === placeKey(b);

export function DiscoverScreen({ onReload, onOpenProspect, onBuild, onOpenUrl, onOpenExternalUrl }: DiscoverScreenProps) {
  const mounted = useMounted();
  const [source, setSource] = useState<DiscoverySource>("osm");
  const [country, setCountry] = useState("GB");
  const [areas, setAreas] = useState<string[]>(["Bradford, United Kingdom"]);
  const [areaInput, setAreaInput] = useState("");
  const [token, setToken] = useState(newSessionToken);
  const [types, setTypes] = useState<string[]>(["barbers"]);
  const [typeInput, setTypeInput] = useState("");
  const [limitText, setLimitText] = useState(String(LIMIT_START));
  const [radiusText, setRadiusText] = useState(String(RADIUS_START));
  const [running, setRunning] = useState(false);
  const [result, setResult] = useState<DiscoveryResult>();
  const [error, setError] = useState<{ text: string; industries: IndustryOption[] }>();
  const [keyPresent, setKeyPresent] = useState<boolean>();
  const [keyMessage, setKeyMessage] = useState<string>();
  const [recentRuns, setRecentRuns] = useState<RecentRun[]>([]);
  const [quickChecks, setQuickChecks] = useState<Record<string, QuickCheckState>>({});
  const runCounter = useRef(0);
  const runningRef = useRef(false);

  const { suggestions, searching } = useAreaSuggestions(country, areaInput, token);

  useEffect(() => {
    providerKeyPresent("google_places").then(
      (present) => mounted.current && setKeyPresent(present === true),
      () => mounted.current && setKeyPresent(false),
    );
  }, [mounted]);

  // Areas ------------------------------------------------------------------
  const addArea = (text: string) => {
    const area = qualifyArea(text, country);
    if (!area) return;
    setAreas((current) => (current.some((chosen) => sameText(chosen, area)) ? current : [...current, area]));
  };
  const resolveTyped = (text: string) => {
    const match = exactSuggestion(suggestions, text);
    return match ? suggestionText(match) : text;
  };
  const commitArea = () => {
    if (!areaInput.trim()) return;
    addArea(resolveTyped(areaInput));
    setAreaInput("");
    setToken(newSessionToken());
  };
  const typeArea = (text: string) => {
    const { pieces, rest } = splitTyped(text, AREA_SEPARATORS);
    pieces.forEach(addArea);
    setAreaInput(rest);
  };
  // One list of shown choices, each option with the suggestion it stands for, so a pick
  // finds its place by the option's own key whatever was hidden before it.
  const chosenAreaKeys = new Set(areas.map(placeKey));
  const areaChoices = suggestions
    .map((suggestion, index) => ({
      suggestion,
      option: {
        key: `${suggestion.placeId ?? suggestionText(suggestion)}-${index}`,
        primary: suggestion.mainText,
        secondary: (suggestion.countryCode ? countryLabel(suggestion.countryCode) : undefined) ?? suggestion.secondaryText ?? undefined,
      } satisfies ChipOption,
    }))
    .filter(({ suggestion }) => !chosenAreaKeys.has(placeKey(qualifyArea(suggestionText(suggestion), country))));
  const areaOptions: ChipOption[] = areaChoices.map(({ option }) => option);
  const pickArea = (option: ChipOption) => {
    const choice = areaChoices.find((candidate) => candidate.option.key === option.key);
    if (!choice) return;
    addArea(suggestionText(choice.suggestion));
    setAreaInput("");
    setToken(newSessionToken());
  };
  const chooseCountry = (code: string) => {
    setCountry(code);
    const first = presetsFor(code)[0];
    setAreas(first ? [first.searchText] : []);
    setAreaInput("");
    setToken(newSessionToken());
  };
  const groups = AREA_GROUPS[country] ?? AREA_GROUPS.GLOBAL;

  // Business types ----------------------------------------------------------
  const addType = (text: string) => {
    const name = text.trim();
    if (!name) return;
    setTypes((current) => (current.some((chosen) => sameText(chosen, name)) ? current : [...current, name]));
  };
  const toggleType = (name: string) =>
    setTypes((current) => (current.some((chosen) => sameText(chosen, name)) ? current.filter((chosen) => !sameText(chosen, name)) : [...current, name]));
  const typeNeedle = typeInput.trim().toLowerCase();
  const typeOptions: ChipOption[] = BUSINESS_TYPES.filter(
    (type) => !types.some((chosen) => sameText(chosen, type.name)) && (!typeNeedle || type.searchKey.includes(typeNeedle)),
  )
    .slice(0, TYPE_OPTION_LIMIT)
    .map((type) => ({ key: type.name, primary: type.name }));
  const commitType = () => {
    addType(typeInput);
    setTypeInput("");
  };

  // Source and numbers -------------------------------------------------------
  const chooseSource = (value: string) => {
    const next = value === "google" ? "google" : "osm";
    setSource(next);
    setError(undefined);
    if (next !== "google") setKeyMessage(undefined);
  };
  const sourceHint = DISCOVERY_SOURCES.find((option) => option.value === source)?.hint;
  const keyUnknown = source === "google" && keyPresent === undefined;
  const keyAbsent = source === "google" && keyPresent === false;

  // A run -------------------------------------------------------------------
  const areasToRun = () => uniqueByPlaceKey([...areas, ...(areaInput.trim() ? [resolveTyped(areaInput)] : [])].map((area) => qualifyArea(area, country)));
  const typesToRun = () => {
    const typed = typeInput.trim();
    return typed && !types.some((chosen) => sameText(chosen, typed)) ? [...types, typed] : types;
  };

  async function quickCheckAll(result: DiscoveryResult, run: number) {
    const saved = result.rows.filter((row) => row.status === "saved");
    for (const row of saved) {
      if (!mounted.current || run !== runCounter.current) return;
      setQuickChecks((current) => ({ ...current, [row.id]: { state: "running" } }));
      let state: QuickCheckState;
      try {
        const reply = await engineApi.quickCheck(row.id);
        state = { state: reply.ok ? "done" : "error", note: quickCheckNote(reply) };
      } catch {
        state = { state: "error", note: "failed" };
      }
      if (!mounted.current || run !== runCounter.current) return;
      setQuickChecks((current) => ({ ...current, [row.id]: state }));
    }
    if (saved.length > 0 && mounted.current) onReload();
  }

  async function submit(event: FormEvent) {
    event.preventDefault();
    const runAreas = areasToRun();
    const runTypes = typesToRun();
    if (runAreas.length === 0 || runTypes.length === 0 || runningRef.current) return;
    const limit = clampField(limitText, LIMIT_START);
    const radius = clampField(radiusText, RADIUS_START);
    setLimitText(String(limit));
    setRadiusText(String(radius));
    runningRef.current = true;
    try {
      if (source === "google") {
        const present = await providerKeyPresent("google_places").catch(() => false);
        if (!mounted.current) return;
        setKeyPresent(present === true);
        if (present !== true) {
          setResult(undefined);
          setError(undefined);
          setKeyMessage(KEY_NEEDED);
          return;
        }
      }
      const run = ++runCounter.current;
      setRunning(true);
      setError(undefined);
      setResult(undefined);
      setQuickChecks({});
      const outcome = await runDiscovery(runTypes, (businessType) =>
        engineApi.discover(runAreas, businessType, limit, source, source === "google" ? radius : undefined),
      );
      if (!mounted.current) return;
      if (outcome.error) setError({ text: outcome.error, industries: outcome.industries });
      const merged = outcome.result;
      if (merged) {
        // What earlier business types saved is in the store already, so it is shown and loaded even after a later failure.
        setResult(merged);
        onReload();
        setRecentRuns((current) =>
          [
            {
              key: `run-${run}`,
              source,
              country,
              location: runAreas.join("; "),
              businessTypes: runTypes,
              found: merged.discovered ?? 0,
              saved: merged.saved ?? 0,
            },
            ...current,
          ].slice(0, RECENT_RUN_LIMIT),
        );
        void quickCheckAll(merged, run);
      }
    } catch (failure) {
      if (mounted.current) setError({ text: describeFailure(failure) ?? "Discovery failed.", industries: [] });
    } finally {
      runningRef.current = false;
      if (mounted.current) setRunning(false);
    }
  }

  const chooseRecent = (run: RecentRun) => {
    setSource(run.source);
    setCountry(run.country);
    setAreas(run.location.split(";").map((area) => area.trim()).filter(Boolean));
    setTypes(run.businessTypes);
    setAreaInput("");
    setTypeInput("");
  };

  const disabled = running || areasToRun().length === 0 || typesToRun().length === 0 || keyUnknown || keyAbsent;
  const submitLabel = keyUnknown ? "Checking Google access…" : keyAbsent ? "Add Google key" : running ? "Scanning…" : "Discover prospects";

  return (
    <div className="grid gap-5 p-6 @4xl:grid-cols-[minmax(0,2fr)_minmax(0,3fr)]">
      <form onSubmit={(event) => void submit(event)} className="ck-panel flex flex-col gap-4 self-start rounded-2xl p-5">
        <div>
          <h2 className="text-sm font-semibold text-ck-text">Find prospects</h2>
          <p className="text-xs text-ck-muted">Search local businesses and save them as leads</p>
        </div>

        <div className="flex flex-col gap-1.5">
          <span className="ck-eyebrow">Source</span>
          <div className="flex flex-wrap items-center gap-2">
            <SegmentedControl size="sm" options={DISCOVERY_SOURCES} value={source} onChange={chooseSource} />
            <span className="text-[11px] text-ck-muted">{sourceHint}</span>
          </div>
        </div>

        {source === "google" && keyPresent !== true ? (
          <GoogleKeyPanel
            known={keyPresent !== undefined}
            message={keyMessage}
            onSaved={() => {
              setKeyPresent(true);
              setKeyMessage(undefined);
              setError(undefined);
            }}
            onOpenExternalUrl={onOpenExternalUrl}
          />
        ) : null}

        <div className="flex flex-col gap-1.5">
          <span className="ck-eyebrow">Country</span>
          <CountryPicker value={country} onChange={chooseCountry} />
        </div>

        <div className="flex flex-col gap-1.5">
          <span className="ck-eyebrow">Area</span>
          <ChipBox
            label="Area"
            chips={areas}
            chipText={(area) => stripCountry(area, country)}
            placeholder={areas.length === 0 ? "Type a city or area" : "Add another area"}
            input={areaInput}
            options={areaOptions}
            searching={searching}
            onInput={typeArea}
            onRemove={(area) => setAreas((current) => current.filter((chosen) => chosen !== area))}
            onPick={pickArea}
            onCommit={commitArea}
            onBlank={() => {
              const match = exactSuggestion(suggestions, areaInput);
              if (!match) return false;
              addArea(suggestionText(match));
              setAreaInput("");
              setToken(newSessionToken());
              return true;
            }}
          />
          <div className="flex flex-wrap gap-1.5">
            {groups.map((group) => (
              <button
                key={group.label}
                type="button"
                onClick={() => {
                  setAreas([...group.areas]);
                  setAreaInput("");
                }}
                className="rounded-md bg-white/5 px-2 py-1 text-[11px] text-ck-secondary hover:bg-white/10 hover:text-ck-text"
              >
                {group.label}
              </button>
            ))}
          </div>
        </div>

        <div className="flex flex-col gap-1.5">
          <span className="ck-eyebrow">
            Business types <span className="normal-case tracking-normal text-ck-muted/70">select one or more</span>
          </span>
          <ChipBox
            label="Business types"
            chips={types}
            chipText={(type) => type}
            placeholder={types.length === 0 ? "Add a business type" : "Add another type"}
            input={typeInput}
            options={typeOptions}
            onInput={(text) => {
              const { pieces, rest } = splitTyped(text, TYPE_SEPARATORS);
              pieces.forEach(addType);
              setTypeInput(rest);
            }}
            onRemove={(type) => setTypes((current) => current.filter((chosen) => chosen !== type))}
            onPick={(option) => {
              toggleType(option.primary);
              setTypeInput("");
            }}
            onCommit={commitType}
          />
          <div className="flex flex-wrap gap-1.5">
            {QUICK_PICKS.map((pick) => {
              const on = types.some((chosen) => sameText(chosen, pick));
              return (
                <button
                  key={pick}
                  type="button"
                  aria-pressed={on}
                  onClick={() => toggleType(pick)}
                  className={`rounded-md px-2 py-1 text-[11px] ${on ? "bg-emerald-500/20 text-emerald-200" : "bg-white/5 text-ck-secondary hover:bg-white/10 hover:text-ck-text"}`}
                >
                  {pick}
                </button>
              );
            })}
          </div>
        </div>

        <div className="grid grid-cols-2 gap-3">
          <label className="flex flex-col gap-1.5">
            <span className="ck-eyebrow">Search limit</span>
            <input
              className="ck-input"
              type="number"
              min={1}
              max={50}
              value={limitText}
              onChange={(event) => setLimitText(event.target.value)}
              onBlur={() => setLimitText(String(clampField(limitText, LIMIT_START)))}
            />
          </label>
          <label className="flex flex-col gap-1.5">
            <span className="ck-eyebrow">Radius km</span>
            <input
              className="ck-input disabled:opacity-50"
              type="number"
              min={1}
              max={50}
              disabled={source !== "google"}
              value={radiusText}
              onChange={(event) => setRadiusText(event.target.value)}
              onBlur={() => setRadiusText(String(clampField(radiusText, RADIUS_START)))}
            />
          </label>
        </div>

        <Button type="submit" disabled={disabled}>
          {running ? <LoaderCircle size={14} className="animate-spin" aria-hidden="true" /> : <Radar size={14} aria-hidden="true" />}
          {submitLabel}
        </Button>

        {error ? (
          <div role="alert" className="flex flex-col gap-2 rounded-xl border border-rose-400/30 bg-rose-500/10 p-3 text-xs text-rose-200">
            <span>{error.text}</span>
            {error.industries.length > 0 ? (
              <div className="flex flex-wrap gap-1.5">
                {error.industries.slice(0, 10).map((industry) => (
                  <button
                    key={industry.value}
                    type="button"
                    onClick={() => {
                      addType(industry.value);
                      setTypeInput("");
                      setError(undefined);
                    }}
                    className="rounded-md bg-white/10 px-2 py-1 text-[11px] text-ck-text hover:bg-white/15"
                  >
                    {industry.label}
                  </button>
                ))}
              </div>
            ) : null}
          </div>
        ) : null}

        <RecentRuns runs={recentRuns} onChoose={chooseRecent} />
      </form>

      <DiscoverResults
        result={result}
        running={running}
        quickChecks={quickChecks}
        onOpenProspect={onOpenProspect}
        onBuild={onBuild}
        onOpenUrl={onOpenUrl}
      />
    </div>
  );
}
