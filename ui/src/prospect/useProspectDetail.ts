import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { engineApi } from "../lib/engine";
import { describeFailure } from "../lib/failure";
import type { DemoSite, Prospect, ProspectNote, WebsiteCheck } from "../lib/types";

export interface DetailState {
  prospect: Prospect | undefined;
  demos: DemoSite[];
  checks: WebsiteCheck[];
  notes: ProspectNote[];
  loading: boolean;
  error: string | undefined;
}

function startState(id: string, initialProspect: Prospect | null, initialDemos: DemoSite[]): DetailState {
  const given = initialProspect?.id === id ? initialProspect : undefined;
  return {
    prospect: given,
    demos: given ? initialDemos : [],
    checks: [],
    notes: [],
    loading: !given,
    error: undefined,
  };
}

/**
 * The prospect's full record, loaded from the engine. Only the newest load's
 * answer counts, and answers that arrive after the view went are dropped.
 */
export function useProspectDetail(id: string, initialProspect: Prospect | null, initialDemos: DemoSite[]) {
  const [state, setState] = useState<DetailState>(() => startState(id, initialProspect, initialDemos));
  const loadCounter = useRef(0);
  const shownId = useRef(id);

  const load = useCallback(
    async (showLoading: boolean) => {
      const ticket = ++loadCounter.current;
      setState((current) => ({ ...current, error: undefined, loading: showLoading || current.loading }));
      try {
        const detail = await engineApi.prospectDetail(id);
        if (ticket !== loadCounter.current) return;
        setState({
          prospect: detail.prospect,
          demos: detail.demos ?? [],
          checks: detail.checks ?? [],
          notes: detail.notes ?? [],
          loading: false,
          error: undefined,
        });
      } catch (failure) {
        if (ticket !== loadCounter.current) return;
        setState((current) => ({ ...current, loading: false, error: describeFailure(failure) ?? "Failed to load prospect." }));
      }
    },
    [id],
  );

  // The working set hands over new arrays on every render of the frame, so the
  // reset follows their content, not their identity.
  const seed = useMemo(() => JSON.stringify([id, initialProspect, initialDemos]), [id, initialProspect, initialDemos]);
  const seedRef = useRef({ initialProspect, initialDemos });
  seedRef.current = { initialProspect, initialDemos };

  useEffect(() => {
    const { initialProspect: given, initialDemos: demos } = seedRef.current;
    const sameProspect = shownId.current === id;
    shownId.current = id;
    setState((current) => {
      const fresh = startState(id, given, demos);
      // A reload of the same prospect keeps its checks and notes until the new answer comes.
      return sameProspect && current.prospect ? { ...fresh, checks: current.checks, notes: current.notes } : fresh;
    });
    void load(!given || given.id !== id);
    return () => {
      // Leaving the view, or moving to another prospect, makes any answer still outstanding stale.
      loadCounter.current++;
    };
  }, [seed, id, load]);

  const replaceProspect = useCallback(
    (prospect: Prospect) => setState((current) => (prospect.id === shownId.current ? { ...current, prospect } : current)),
    [],
  );
  const setError = useCallback((error: string | undefined) => setState((current) => ({ ...current, error })), []);

  return { ...state, resetKey: seed, reload: () => load(false), replaceProspect, setError };
}
