import { LoaderCircle } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { toolStatus } from "../lib/setup";
import { notifySetupChanged } from "../lib/setupChanged";
import type { ToolStatus } from "../lib/types";
import { BuilderAccessCard } from "./BuilderAccessCard";
import { BUILDERS } from "./builders";
import { ProviderKeyField } from "./ProviderKeyField";
import { ToolRow } from "./ToolRow";
import { allInstalled } from "./tools";

export interface SetupPanelProps {
  showToolchain?: boolean;
  showDiscovery?: boolean;
  onReady?: (ready: boolean) => void;
}

function Heading({ children }: { children: string }) {
  return <h3 className="ck-eyebrow">{children}</h3>;
}

export function SetupPanel({ showToolchain = true, showDiscovery = true, onReady }: SetupPanelProps) {
  const [tools, setTools] = useState<ToolStatus[]>();
  const ready = useRef(onReady);
  ready.current = onReady;

  const loadTools = useCallback(async () => {
    let list: ToolStatus[];
    try {
      list = await toolStatus();
    } catch {
      list = [];
    }
    setTools(list);
    ready.current?.(allInstalled(list));
  }, []);

  useEffect(() => {
    void loadTools();
  }, [loadTools]);

  const changed = useCallback(() => {
    void loadTools();
    notifySetupChanged();
  }, [loadTools]);

  return (
    <div className="flex flex-col gap-5">
      {showToolchain ? (
        <section className="flex flex-col gap-2" aria-label="Local runtime">
          <Heading>Local runtime</Heading>
          <p className="text-xs text-ck-muted">
            Zandrel prepares its own builders and website AI runtime without changing your terminal setup.
          </p>
          {tools ? (
            tools.map((tool) => <ToolRow key={tool.name} tool={tool} onChanged={changed} />)
          ) : (
            <p className="flex items-center text-xs text-ck-muted">
              <LoaderCircle size={14} className="animate-spin" aria-hidden="true" /> Checking…
            </p>
          )}
        </section>
      ) : null}

      <section className="flex flex-col gap-2" aria-label="Builder access">
        <Heading>Builder access</Heading>
        <div className="grid gap-3 md:grid-cols-2">
          {BUILDERS.map((builder) => (
            <BuilderAccessCard key={builder.engine} engine={builder.engine} label={builder.label} onChanged={changed} />
          ))}
        </div>
      </section>

      {showDiscovery ? (
        <section className="flex flex-col gap-2" aria-label="Discovery">
          <Heading>Discovery</Heading>
          <div className="rounded-xl border border-white/5 bg-white/[0.02] p-3">
            <ProviderKeyField
              provider="google_places"
              label="Google Places API key (optional — OSM is used otherwise)"
              placeholder="AIza…"
            />
          </div>
        </section>
      ) : null}
    </div>
  );
}
