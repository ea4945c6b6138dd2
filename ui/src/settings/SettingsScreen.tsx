import { Banknote, Cpu, ExternalLink, Globe, HardDrive, LoaderCircle, ShieldCheck } from "lucide-react";
import { Button } from "../components/Button";
import { BUILDER_MODEL_HINTS } from "../lib/buildVocabulary";
import { CURRENCIES, normalizeCurrency } from "../lib/currency";
import { openUrl } from "../lib/opener";
import { PRODUCT_HOME_URL, productHomeLabel } from "../lib/productHome";
import type { ToolStatus } from "../lib/types";
import { SetupPanel } from "../setup/SetupPanel";
import { isInstalled } from "../setup/tools";
import { BuilderRow } from "./BuilderRow";
import { BuildsAtOnceSlider } from "./BuildsAtOnceSlider";
import { FailureBox } from "./FailureBox";
import { FolderRow } from "./FolderRow";
import { FullDiskAccessCard } from "./FullDiskAccessCard";
import { SettingsPanel } from "./SettingsPanel";
import { useBuildSettings } from "./useBuildSettings";
import { useSettingsLoad, type SettingsData } from "./useSettingsLoad";
import { WebsiteAiSection } from "./WebsiteAiSection";

export interface SettingsScreenProps {
  currency: string;
  onCurrencyChange: (code: string) => void;
}

const BUILDER_ROWS = [
  { engine: "claude", name: "Claude Code", variableName: "ZANDREL_CLAUDE_BIN" },
  { engine: "codex", name: "Codex", variableName: "ZANDREL_CODEX_BIN" },
] as const;

function executableOf(data: SettingsData, engine: "claude" | "codex"): string {
  return (engine === "claude" ? data.config.claudeBin : data.config.codexBin) ?? engine;
}

function installedOf(tools: ToolStatus[] | undefined, engine: string): boolean | undefined {
  return tools === undefined ? undefined : isInstalled(tools, engine);
}

export function SettingsScreen({ currency, onCurrencyChange }: SettingsScreenProps) {
  const { data, loadError, load, setConfig, setAiStatus } = useSettingsLoad();
  const build = useBuildSettings({ setConfig, setAiStatus });

  if (loadError) {
    return (
      <div className="mx-auto max-w-3xl p-6">
        <p role="alert" className="rounded-xl border border-rose-400/25 bg-rose-500/10 px-4 py-3 text-sm text-rose-300">
          {loadError}
        </p>
      </div>
    );
  }
  if (!data) {
    return (
      <p className="flex items-center justify-center py-32 text-sm text-ck-muted">
        <LoaderCircle size={16} className="animate-spin" aria-hidden="true" /> Loading settings…
      </p>
    );
  }

  const { config, fullDiskAccess } = data;
  return (
    <div className="mx-auto flex max-w-3xl flex-col gap-5 p-6">
      <SettingsPanel icon={Globe} title="Zandrel" tone="emerald" description="Official website and public product home">
        <div className="flex items-center gap-3 rounded-xl border border-white/5 bg-white/[0.02] p-3">
          <div className="min-w-0 flex-1">
            <p className="text-sm font-medium text-ck-text">{productHomeLabel(PRODUCT_HOME_URL)}</p>
            <p className="text-xs text-ck-muted">Website under construction</p>
          </div>
          <Button size="sm" variant="secondary" onClick={() => void openUrl(PRODUCT_HOME_URL).catch(() => {})}>
            <ExternalLink size={14} aria-hidden="true" />
            Open
          </Button>
        </div>
      </SettingsPanel>

      <SettingsPanel
        icon={Banknote}
        title="Money"
        tone="cyan"
        description="Project values and revenue totals use this currency"
      >
        <label className="flex max-w-sm flex-col gap-1.5 text-xs font-medium text-ck-secondary">
          Default currency
          <select
            className="ck-input"
            value={currency}
            onChange={(event) => onCurrencyChange(normalizeCurrency(event.target.value))}
          >
            {CURRENCIES.map((entry) => (
              <option key={entry.code} value={entry.code}>
                {entry.label} ({entry.code})
              </option>
            ))}
          </select>
        </label>
      </SettingsPanel>

      <SettingsPanel
        icon={Cpu}
        title="Local runtime setup"
        tone="emerald"
        description="Builds and website analysis run with Zandrel's own local runtime, separate from your personal terminal setup"
      >
        <SetupPanel />
      </SettingsPanel>

      {/* Only where the platform gates builds on it: elsewhere there is nothing to grant. */}
      {fullDiskAccess?.supported && fullDiskAccess.enforced ? (
        <SettingsPanel
          icon={ShieldCheck}
          title="macOS folder access"
          tone={fullDiskAccess.granted ? "emerald" : "cyan"}
          description="Full Disk Access lets website builds run start-to-finish without macOS interrupting them with folder-permission dialogs"
        >
          <FullDiskAccessCard status={fullDiskAccess} onRefresh={load} />
        </SettingsPanel>
      ) : null}

      <WebsiteAiSection
        config={config}
        status={data.aiStatus}
        progress={build.progress}
        downloadingChoice={build.downloadingChoice}
        error={build.aiError}
        onSelect={(choice) => void build.selectModel(choice)}
        onDownload={(choice) => void build.downloadModel(choice)}
      />

      <SettingsPanel
        icon={Cpu}
        title="Website builders"
        tone="emerald"
        description="These local AI builders create demo websites when you start a build"
      >
        {BUILDER_ROWS.map((row) => (
          <BuilderRow
            key={row.engine}
            name={row.name}
            modelLine={BUILDER_MODEL_HINTS[row.engine]}
            executable={executableOf(data, row.engine)}
            testMode={executableOf(data, row.engine) !== row.engine}
            variableName={row.variableName}
            installed={installedOf(data.tools, row.engine)}
            access={data.access[row.engine]}
          />
        ))}
        <BuildsAtOnceSlider
          value={config.concurrency}
          max={config.maxConcurrency}
          onCommit={build.setConcurrency}
          error={build.concurrencyError}
        />
      </SettingsPanel>

      <SettingsPanel icon={HardDrive} title="Your files" tone="cyan" description="Where Studio keeps your sites and data on this computer">
        <FolderRow
          icon={Globe}
          name="Finished websites"
          description="New Build Studio sites are saved here"
          path={config.outputRoot}
          choosing={build.choosingFolder}
          onChoose={() => void build.chooseOutputFolder()}
        />
        {build.folderError ? <FailureBox failure={{ text: build.folderError }} /> : null}
      </SettingsPanel>
    </div>
  );
}
