import { BuildStudio } from "../build/BuildStudio";
import { DashboardScreen } from "../dashboard/DashboardScreen";
import { DealsScreen } from "../deals/DealsScreen";
import { DiscoverScreen } from "../discover/DiscoverScreen";
import type { PipelineFilter } from "../lib/pipelineFilters";
import type { SectionKey } from "../lib/sections";
import type { DashboardStats, DemoSite, Prospect, RevenueSummary, SiteAnalysis } from "../lib/types";
import { PipelineScreen } from "../pipeline/PipelineScreen";
import { ProspectDetailView } from "../prospect/ProspectDetailView";
import { SettingsScreen } from "../settings/SettingsScreen";
import { ShowcaseScreen } from "../showcase/ShowcaseScreen";
import type { AppView } from "./view";

export interface WorkingSet {
  stats: DashboardStats | undefined;
  revenue: RevenueSummary | undefined;
  prospects: Prospect[];
  demos: DemoSite[];
  siteAnalyses: SiteAnalysis[];
}

export interface ScreenActions {
  navigate: (key: SectionKey) => void;
  openPipeline: (filter?: PipelineFilter) => void;
  openProspect: (id: string, from: SectionKey) => void;
  goBack: () => void;
  buildForProspect: (id: string) => void;
  loadAppData: () => Promise<void>;
  openInAppBrowser: (url: string, title?: string) => void;
  openExternalUrl: (url: string) => void;
  openShowcaseSite: (slug: string) => void;
  changeCurrency: (code: string) => void;
}

export interface CurrentScreenProps {
  view: AppView;
  data: WorkingSet;
  currency: string;
  compact: boolean;
  seedProspectId: string | undefined;
  seedJobId: string | undefined;
  actions: ScreenActions;
}

/** The screen of the current view, wired to the frame's working set and actions. */
export function CurrentScreen({ view, data, currency, compact, seedProspectId, seedJobId, actions }: CurrentScreenProps) {
  switch (view.name) {
    case "dashboard":
      return (
        <DashboardScreen
          stats={data.stats}
          revenue={data.revenue}
          prospects={data.prospects}
          demos={data.demos}
          siteAnalyses={data.siteAnalyses}
          currency={currency}
          onOpen={(id) => actions.openProspect(id, "dashboard")}
          onNavigate={actions.navigate}
          onOpenPipeline={actions.openPipeline}
        />
      );
    case "discover":
      return (
        <DiscoverScreen
          onReload={actions.loadAppData}
          onOpenProspect={(id) => actions.openProspect(id, "discover")}
          onBuild={actions.buildForProspect}
          onOpenUrl={actions.openInAppBrowser}
          onOpenExternalUrl={actions.openExternalUrl}
        />
      );
    case "pipeline":
      return (
        <PipelineScreen
          prospects={data.prospects}
          demos={data.demos}
          initialFilter={view.pipelineFilter}
          onOpen={(id) => actions.openProspect(id, "pipeline")}
          onOpenShowcase={actions.openShowcaseSite}
          onReload={actions.loadAppData}
        />
      );
    case "build":
      return (
        <BuildStudio
          prospects={data.prospects}
          demos={data.demos}
          siteAnalyses={data.siteAnalyses}
          onReload={actions.loadAppData}
          onOpenShowcase={actions.openShowcaseSite}
          onOpenSettings={() => actions.navigate("settings")}
          seedProspectId={seedProspectId}
          seedJobId={seedJobId}
        />
      );
    case "showcase":
      return (
        <ShowcaseScreen
          demos={data.demos}
          onOpenProspect={(id) => actions.openProspect(id, "showcase")}
          onOpenSite={actions.openShowcaseSite}
          compact={compact}
        />
      );
    case "deals":
      return (
        <DealsScreen
          prospects={data.prospects}
          revenue={data.revenue}
          currency={currency}
          onOpen={(id) => actions.openProspect(id, "deals")}
        />
      );
    case "settings":
      return <SettingsScreen currency={currency} onCurrencyChange={actions.changeCurrency} />;
    case "detail":
      return (
        <ProspectDetailView
          id={view.id}
          from={view.from}
          currency={currency}
          initialProspect={data.prospects.find((prospect) => prospect.id === view.id) ?? null}
          initialDemos={data.demos.filter((demo) => demo.prospectId === view.id)}
          onBack={actions.goBack}
          onReload={actions.loadAppData}
          onBuild={actions.buildForProspect}
          onOpenUrl={actions.openInAppBrowser}
          onOpenShowcase={actions.openShowcaseSite}
        />
      );
  }
}
