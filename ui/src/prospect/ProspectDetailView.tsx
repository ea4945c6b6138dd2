import { ArrowLeft, LayoutTemplate, LoaderCircle } from "lucide-react";
import { useEffect, useState } from "react";
import { Button } from "../components/Button";
import { SectionHeader } from "../components/SectionHeader";
import { openExternal } from "../lib/demos";
import { engineApi } from "../lib/engine";
import { describeFailure } from "../lib/failure";
import { sectionLabel } from "../lib/labels";
import { GOOGLE_MAPS_HOST } from "../lib/outsidePages";
import type { SectionKey } from "../lib/sections";
import type { DemoSite, Prospect } from "../lib/types";
import { useMounted } from "../lib/useMounted";
import { DemoCard } from "../showcase/DemoCard";
import { ContactSection, type ContactEditing } from "./ContactSection";
import { contactWith, isWebPage, mapsSearchUrl, type ContactField } from "./contactLinks";
import { DealPanel } from "./DealPanel";
import { NotesPanel } from "./NotesPanel";
import { ProspectHeader } from "./ProspectHeader";
import { QualitySignalsSection } from "./QualitySignalsSection";
import { useProspectDetail } from "./useProspectDetail";
import { WebsiteCheckPanel } from "./WebsiteCheckPanel";
import { WebsiteRead } from "./WebsiteRead";

export interface ProspectDetailViewProps {
  id: string;
  from: SectionKey;
  currency: string;
  initialProspect: Prospect | null;
  initialDemos: DemoSite[];
  onBack: () => void;
  onReload: () => void;
  onBuild: (prospectId: string) => void;
  onOpenUrl: (url: string, title?: string) => void;
  onOpenShowcase: (slug: string) => void;
}

const NOT_EDITING: ContactEditing = { field: undefined, text: "", saving: undefined };

export function ProspectDetailView(props: ProspectDetailViewProps) {
  const { id, from = "pipeline", currency, initialProspect, initialDemos, onBack, onReload, onBuild, onOpenUrl, onOpenShowcase } = props;
  const mounted = useMounted();
  const detail = useProspectDetail(id, initialProspect, initialDemos);
  const [editing, setEditing] = useState<ContactEditing>(NOT_EDITING);

  useEffect(() => setEditing(NOT_EDITING), [detail.resetKey]);

  const back = (
    <Button variant="ghost" size="sm" className="self-start" onClick={onBack}>
      <ArrowLeft size={14} aria-hidden="true" /> Back to {sectionLabel(from)}
    </Button>
  );
  const { prospect } = detail;

  if (!prospect) {
    return (
      <div className="flex flex-col gap-4 p-6">
        {detail.loading ? (
          <div className="flex items-center justify-center gap-2 py-24 text-sm text-ck-muted">
            <LoaderCircle size={16} className="animate-spin" aria-hidden="true" /> Loading prospect…
          </div>
        ) : (
          <>
            <p role="alert" className="text-sm text-rose-300">
              {detail.error ?? "Prospect not found."}
            </p>
            {back}
          </>
        )}
      </div>
    );
  }

  const changed = () => {
    void detail.reload();
    onReload();
  };

  async function saveContact() {
    const field = editing.field;
    if (!field || !prospect) return;
    setEditing((current) => ({ ...current, saving: field }));
    detail.setError(undefined);
    try {
      const reply = await engineApi.setContact(prospect.id, contactWith(prospect, field, editing.text));
      if (!reply.prospect) throw new Error("Prospect not found.");
      if (!mounted.current) return;
      detail.replaceProspect(reply.prospect);
      setEditing(NOT_EDITING);
      onReload();
    } catch (failure) {
      if (mounted.current) {
        detail.setError(describeFailure(failure) ?? "Failed to update contact details.");
        setEditing((current) => ({ ...current, saving: undefined }));
      }
    }
  }

  const openLink = (link: string, title?: string) => {
    if (isWebPage(link)) onOpenUrl(link, title);
    else openExternal(link).catch(() => {});
  };

  return (
    <div className="flex flex-col gap-4 p-6">
      {back}
      {detail.error ? (
        <p role="alert" className="rounded-xl border border-rose-400/30 bg-rose-500/10 px-4 py-2.5 text-xs text-rose-300">
          {detail.error}
        </p>
      ) : null}
      <ProspectHeader prospect={prospect} />
      <div className="grid gap-4 @4xl:grid-cols-2">
        <WebsiteCheckPanel prospect={prospect} demos={detail.demos} onBuild={onBuild} onChanged={changed} />
        <DealPanel
          prospectId={prospect.id}
          status={prospect.status}
          dealAmount={prospect.dealAmount}
          monthlyRecurringAmount={prospect.monthlyRecurringAmount}
          currency={currency}
          contactedAt={prospect.contactedAt}
          wonAt={prospect.wonAt}
          onChanged={changed}
        />
        <ContactSection
          prospect={prospect}
          editing={editing}
          onStartEdit={(field: ContactField) => setEditing({ field, text: prospect[field] ?? "", saving: undefined })}
          onEditText={(text) => setEditing((current) => ({ ...current, text }))}
          onCancel={() => setEditing(NOT_EDITING)}
          onSave={() => void saveContact()}
          onOpenLink={openLink}
          onCall={() => prospect.phone && openExternal(`tel:${prospect.phone}`).catch(() => {})}
          onMaps={() => openExternal(mapsSearchUrl(GOOGLE_MAPS_HOST, prospect)).catch(() => {})}
        />
        <QualitySignalsSection signals={prospect.qualitySignals ?? []} />
      </div>
      {prospect.websiteCheckNote ? (
        <WebsiteRead note={prospect.websiteCheckNote} checks={detail.checks} onOpenUrl={onOpenUrl} />
      ) : null}
      <NotesPanel prospectId={prospect.id} initialNotes={detail.notes} onChanged={() => void detail.reload()} />
      {detail.demos.length > 0 ? (
        <section className="flex flex-col gap-3">
          <SectionHeader icon={LayoutTemplate} title={`Showcase sites (${detail.demos.length})`} tone="violet" />
          <div className="grid gap-4 @2xl:grid-cols-2 @5xl:grid-cols-3">
            {detail.demos.map((demo) => (
              <DemoCard key={demo.id} demo={demo} onOpen={() => onOpenShowcase(demo.slug)} />
            ))}
          </div>
        </section>
      ) : null}
    </div>
  );
}
