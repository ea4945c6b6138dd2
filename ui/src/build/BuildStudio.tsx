import { BuildSwitcher } from "./BuildSwitcher";
import { JobList } from "./JobList";
import { JobLog } from "./JobLog";
import { useJobLines } from "./JobLogProvider";
import { LaunchPanel } from "./LaunchPanel";
import { ErrorBanner, FullDiskAccessBanner, PausedBanner, TestBuilderBanner } from "./StudioBanners";
import { configuredBin, useBuildStudio } from "./useBuildStudio";
import { fullDiskAccessApi } from "../lib/setup";
import type { DemoSite, Prospect, SiteAnalysis } from "../lib/types";

export interface BuildStudioProps {
  prospects: Prospect[];
  demos: DemoSite[];
  siteAnalyses: SiteAnalysis[];
  /** A prospect to preselect in the launch panel. */
  seedProspectId: string | undefined;
  /** A job to select whenever this changes to a value. */
  seedJobId: string | undefined;
  onReload: () => void;
  onOpenShowcase: (slug: string) => void;
  onOpenSettings: () => void;
}

export function BuildStudio({
  prospects,
  demos,
  siteAnalyses,
  seedProspectId,
  seedJobId,
  onReload,
  onOpenShowcase,
  onOpenSettings,
}: BuildStudioProps) {
  const studio = useBuildStudio({ seedJobId, onReload });
  const selectedJob = studio.selectedJobId === undefined ? undefined : studio.jobs[studio.selectedJobId];
  const lines = useJobLines(selectedJob?.id);

  return (
    <div className="flex flex-col gap-4 p-6">
      {studio.fdaBlocked && studio.fullDiskAccess ? (
        <FullDiskAccessBanner
          message={studio.fullDiskAccess.message}
          onOpenSettings={() => {
            fullDiskAccessApi.openSystemSettings().catch(() => {});
          }}
        />
      ) : null}
      {studio.pausedJobs.length > 0 ? (
        <PausedBanner count={studio.pausedJobs.length} busy={studio.resumingAll} onResumeAll={studio.resumeAll} />
      ) : null}
      {studio.dryRun && studio.config ? (
        <TestBuilderBanner provider={studio.provider} bin={configuredBin(studio.config, studio.provider)} />
      ) : null}
      {studio.error ? <ErrorBanner text={studio.error} /> : null}

      <div className="grid grid-cols-1 gap-4 @5xl:grid-cols-[minmax(340px,420px)_minmax(0,1fr)] @5xl:items-start">
        <LaunchPanel
          prospects={prospects}
          demos={demos}
          siteAnalyses={siteAnalyses}
          busyIds={studio.busyProspects}
          launching={studio.launching}
          onLaunch={(requests) => void studio.launch(requests)}
          onOpenShowcase={onOpenShowcase}
          provider={studio.provider}
          reasoning={studio.reasoning}
          designTier={studio.designTier}
          onProviderChange={studio.changeProvider}
          onReasoningChange={studio.setReasoning}
          onDesignTierChange={studio.setDesignTier}
          outputRoot={studio.config?.outputRoot}
          onOpenSettings={onOpenSettings}
          builderStatus={studio.builder.status}
          builderMessage={studio.builder.message}
          seedId={seedProspectId}
        />
        {/* The open switcher takes its own strip at the right where the column holds it beside a log
            about 60 characters wide; in a narrower column the log keeps the whole column and the
            switcher lies over its side, dimmed behind and closed by a click there. */}
        <div className="@container/log relative overflow-hidden rounded-2xl @5xl:sticky @5xl:top-4">
          <div
            className={`transition-[padding] duration-300 ${
              studio.switcherOpen ? "@min-[44rem]/log:pr-[16.5rem]" : ""
            }`}
          >
            <JobLog job={selectedJob} lines={lines} />
          </div>
          <BuildSwitcher
            jobs={studio.sortedJobs}
            selectedId={studio.selectedJobId}
            open={studio.switcherOpen}
            onToggle={studio.toggleSwitcher}
            onSelect={studio.selectJob}
            runningCount={studio.runningCount}
          />
        </div>
      </div>

      <JobList
        jobs={studio.sortedJobs}
        selectedId={studio.selectedJobId}
        onSelect={studio.selectJob}
        onStop={studio.stop}
        onRetry={(id) => void studio.retry(id)}
        onResume={(id) => void studio.resume(id)}
        onClear={() => void studio.clearFinished()}
      />
    </div>
  );
}
