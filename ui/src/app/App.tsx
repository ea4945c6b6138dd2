import { LoaderCircle } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { BrowserPanel, type BrowserRequest } from "../browser/BrowserPanel";
import { authSignOut, authStatus } from "../lib/auth";
import { readStoredCurrency, storeCurrency } from "../lib/currency";
import { demoUrl, openDemo } from "../lib/demos";
import { engineApi } from "../lib/engine";
import { describeFailure } from "../lib/failure";
import { openUrl } from "../lib/opener";
import { onSetupChanged } from "../lib/setupChanged";
import type { PipelineFilter } from "../lib/pipelineFilters";
import type { SectionKey } from "../lib/sections";
import type { TrayJobPayload, UserInfo } from "../lib/types";
import { normalizeUrl } from "../lib/urls";
import { OnboardingDialog } from "../setup/OnboardingDialog";
import { SignInScreen } from "../signin/SignInScreen";
import { AccountButton } from "./AccountButton";
import { appBarHeading } from "./appBarHeading";
import { AppBar } from "./chrome/AppBar";
import { NavigationRail } from "./chrome/NavigationRail";
import { TitleBar } from "./chrome/TitleBar";
import { CurrentScreen, type ScreenActions, type WorkingSet } from "./CurrentScreen";
import { useBootMarker } from "./useBootMarker";
import { useBuildBadge } from "./useBuildBadge";
import { useCompactWidth } from "./useCompactWidth";
import { useTrayEvents } from "./useTrayEvents";
import { useUpdatePrompts } from "./useUpdatePrompts";
import { readStoredView, storedSection, writeStoredView, type AppView } from "./view";

const EMPTY_WORKING_SET: WorkingSet = {
  stats: undefined,
  revenue: undefined,
  prospects: [],
  demos: [],
  siteAnalyses: [],
};

interface BuildSeeds {
  prospectId?: string;
  jobId?: string;
}

export function App() {
  const mounted = useRef(true);
  const [view, setView] = useState<AppView>(readStoredView);
  const [currency, setCurrency] = useState(readStoredCurrency);
  const [seeds, setSeeds] = useState<BuildSeeds>({});
  const [browserOpen, setBrowserOpen] = useState(false);
  const [browserRequest, setBrowserRequest] = useState<BrowserRequest>();
  const browserRequestCount = useRef(0);
  const [user, setUser] = useState<UserInfo | null>(null);
  const [checkingSignIn, setCheckingSignIn] = useState(true);
  const [data, setData] = useState<WorkingSet>(EMPTY_WORKING_SET);
  const [loading, setLoading] = useState(true);
  const [dataError, setDataError] = useState<string>();
  const [compact, mainAreaRef] = useCompactWidth();

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // The sign-in gate: a failed status question counts as signed out.
  useEffect(() => {
    let alive = true;
    authStatus().then(
      (current) => {
        if (!alive) return;
        setUser(current ?? null);
        setCheckingSignIn(false);
      },
      () => {
        if (alive) setCheckingSignIn(false);
      },
    );
    return () => {
      alive = false;
    };
  }, []);

  const activeBuildCount = useBuildBadge();
  const updates = useUpdatePrompts();

  const navigate = useCallback((key: SectionKey) => {
    setView({ name: key });
    setSeeds({});
  }, []);

  const openPipeline = useCallback((filter?: PipelineFilter) => {
    setView({ name: "pipeline", pipelineFilter: filter });
    setSeeds({});
  }, []);

  const openProspect = useCallback((id: string, from: SectionKey) => {
    setView({ name: "detail", id, from });
  }, []);

  const goBack = useCallback(() => {
    setView((current) => (current.name === "detail" ? { name: current.from } : current));
  }, []);

  const buildForProspect = useCallback((id: string) => {
    setView({ name: "build" });
    setSeeds({ prospectId: id });
  }, []);

  const openTrayJob = useCallback((job: TrayJobPayload) => {
    setView({ name: "build" });
    setSeeds({ prospectId: job.prospectId, jobId: job.jobId });
  }, []);

  useTrayEvents({ onOpenJob: openTrayJob, onCheckUpdates: updates.runUserCheck });

  useEffect(() => writeStoredView(view), [view]);

  useBootMarker();

  // Loads may overlap (a screen reloads after each change); only the newest one's answer is
  // applied, so an older reply that arrives late never puts back data from before a change.
  const loadCounter = useRef(0);
  const loadAppData = useCallback(async () => {
    const ticket = ++loadCounter.current;
    setDataError(undefined);
    try {
      const appData = await engineApi.appData(300);
      if (!mounted.current || ticket !== loadCounter.current) return;
      setData({
        stats: appData.dashboard ?? undefined,
        revenue: appData.revenue ?? undefined,
        prospects: appData.prospects,
        demos: appData.demos,
        siteAnalyses: appData.siteAnalyses,
      });
    } catch (failure) {
      if (mounted.current && ticket === loadCounter.current) setDataError(describeFailure(failure) ?? "Failed to load data.");
    } finally {
      if (mounted.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    if (user) void loadAppData();
  }, [user, loadAppData]);

  // A tool installed or a builder connected in the setup screens can turn a
  // failed load into a working one ("still preparing its local build runtime").
  useEffect(() => {
    if (!user) return;
    return onSetupChanged(() => void loadAppData());
  }, [user, loadAppData]);

  const openInAppBrowser = useCallback((url: string, title?: string) => {
    const address = normalizeUrl(url);
    if (!address) return;
    browserRequestCount.current += 1;
    const trimmedTitle = title?.trim();
    setBrowserRequest({
      url: address,
      ...(trimmedTitle ? { title: trimmedTitle } : {}),
      n: browserRequestCount.current,
    });
    setBrowserOpen(true);
  }, []);

  const openExternalUrl = useCallback((url: string) => {
    const address = normalizeUrl(url);
    if (address) openUrl(address).catch(() => {});
  }, []);

  const demos = data.demos;
  const openShowcaseSite = useCallback(
    async (slug: string) => {
      const demo = demos.find((candidate) => candidate.slug === slug);
      const staticPath = demo?.staticPath || undefined;
      const name = demo?.name || slug;
      try {
        openInAppBrowser(await demoUrl(slug, staticPath), name);
      } catch {
        try {
          // The core then opens the site in the system browser.
          await openDemo(slug, staticPath);
        } catch (failure) {
          if (mounted.current) setDataError(`Could not open ${name}: ${describeFailure(failure) ?? String(failure)}`);
        }
      }
    },
    [demos, openInAppBrowser],
  );

  const changeCurrency = useCallback((code: string) => setCurrency(storeCurrency(code)), []);

  const signOut = useCallback(() => {
    authSignOut()
      .catch(() => {})
      .finally(() => {
        if (mounted.current) setUser(null);
      });
  }, []);

  const actions: ScreenActions = useMemo(
    () => ({
      navigate,
      openPipeline,
      openProspect,
      goBack,
      buildForProspect,
      loadAppData,
      openInAppBrowser,
      openExternalUrl,
      openShowcaseSite,
      changeCurrency,
    }),
    [
      navigate,
      openPipeline,
      openProspect,
      goBack,
      buildForProspect,
      loadAppData,
      openInAppBrowser,
      openExternalUrl,
      openShowcaseSite,
      changeCurrency,
    ],
  );

  if (checkingSignIn) {
    return (
      <div className="flex h-full items-center justify-center text-ck-muted">
        <LoaderCircle size={20} className="animate-spin" aria-label="Checking sign-in" />
      </div>
    );
  }

  if (!user) return <SignInScreen onSignedIn={setUser} />;

  const heading = appBarHeading(view, {
    stats: data.stats,
    revenue: data.revenue,
    prospectCount: data.prospects.length,
    demoCount: data.demos.length,
    currency,
  });

  return (
    <div className="flex h-full flex-col overflow-hidden">
      <OnboardingDialog />
      <TitleBar
        version={updates.version}
        browserOpen={browserOpen}
        updateStatus={updates.updateStatus}
        updateLabel={updates.updateLabel}
        updateDisabled={updates.updateDisabled}
        onUpdateClick={updates.onUpdateClick}
        onToggleBrowser={() => setBrowserOpen((open) => !open)}
      />
      <div className="grid min-h-0 flex-1 grid-cols-[64px_minmax(0,1fr)]">
        <NavigationRail active={storedSection(view)} onNavigate={navigate} activeBuildCount={activeBuildCount} />
        <div className="flex min-h-0 min-w-0 flex-col">
          <AppBar title={heading.title} subtitle={heading.subtitle}>
            <AccountButton user={user} onSignOut={signOut} />
          </AppBar>
          <div className="flex min-h-0 flex-1">
            <main ref={mainAreaRef} className="ck-scroll @container min-w-0 flex-1 overflow-y-auto">
              {dataError ? (
                <div
                  role="alert"
                  className="mx-6 mt-6 rounded-xl border border-rose-400/30 bg-rose-500/10 px-4 py-3 text-xs text-rose-300"
                >
                  {dataError}
                </div>
              ) : null}
              {loading ? (
                <div className="flex items-center justify-center gap-2 py-32 text-sm text-ck-muted">
                  <LoaderCircle size={16} className="animate-spin" aria-hidden="true" />
                  Loading…
                </div>
              ) : (
                <CurrentScreen
                  view={view}
                  data={data}
                  currency={currency}
                  compact={compact}
                  seedProspectId={seeds.prospectId}
                  seedJobId={seeds.jobId}
                  actions={actions}
                />
              )}
            </main>
            {browserOpen ? (
              <BrowserPanel request={browserRequest} onClose={() => setBrowserOpen(false)} />
            ) : null}
          </div>
        </div>
      </div>
    </div>
  );
}
