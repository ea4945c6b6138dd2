import { useEffect, useRef, useState } from "react";
import { engineApi } from "../lib/engine";
import type { LocationSuggestion } from "../lib/types";
import { localPlaceSuggestions, normalizeCountryCode, placeKey } from "./places";

export const SUGGESTION_DELAY_MS = 180;
export const LOCAL_SUGGESTION_LIMIT = 250;

/**
 * Suggestions for the area box: the presets at once, then the engine's places
 * after a pause in typing. Answers are cached for the life of the screen and
 * only the newest request's answer is shown.
 */
export function useAreaSuggestions(country: string, input: string, sessionToken: string) {
  const cache = useRef(new Map<string, LocationSuggestion[]>());
  const requestCounter = useRef(0);
  const [suggestions, setSuggestions] = useState<LocationSuggestion[]>(() =>
    localPlaceSuggestions(country, "", LOCAL_SUGGESTION_LIMIT),
  );
  const [searching, setSearching] = useState(false);
  const query = input.trim();

  useEffect(() => {
    const presets = localPlaceSuggestions(country, query, LOCAL_SUGGESTION_LIMIT);
    setSuggestions(presets);
    const ticket = ++requestCounter.current;
    setSearching(false);
    if (query.length < 2) return;
    const countryCode = normalizeCountryCode(country) ?? "GLOBAL";
    const key = `${countryCode}\u0000${placeKey(query)}`;
    const cached = cache.current.get(key);
    if (cached) {
      setSuggestions(cached);
      return;
    }
    const timer = setTimeout(() => {
      setSearching(true);
      engineApi.locationSuggestions(query, countryCode, sessionToken).then(
        (reply) => {
          if (ticket !== requestCounter.current) return;
          const found = Array.isArray(reply?.suggestions) && reply.suggestions.length > 0 ? reply.suggestions : presets;
          cache.current.set(key, found);
          setSuggestions(found);
          setSearching(false);
        },
        () => {
          // A failed place search is silent: the presets stay.
          if (ticket === requestCounter.current) setSearching(false);
        },
      );
    }, SUGGESTION_DELAY_MS);
    return () => clearTimeout(timer);
  }, [country, query, sessionToken]);

  return { suggestions, searching };
}

/** The text a suggestion adds as an area. */
export function suggestionText(suggestion: LocationSuggestion): string {
  return suggestion.searchText || suggestion.label || suggestion.mainText;
}

/** The suggestion the typed text names exactly, by main text, label or search text. */
export function exactSuggestion(suggestions: readonly LocationSuggestion[], text: string): LocationSuggestion | undefined {
  const key = placeKey(text);
  if (!key) return undefined;
  return suggestions.find((suggestion) =>
    [suggestion.mainText, suggestion.label, suggestion.searchText].some((candidate) => candidate && placeKey(candidate) === key),
  );
}
