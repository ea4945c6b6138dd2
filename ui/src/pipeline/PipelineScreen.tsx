import { Inbox } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { Button } from "../components/Button";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { EmptyState } from "../components/EmptyState";
import { FilterButtons } from "../components/FilterButtons";
import { SearchField } from "../components/SearchField";
import { useStayUnderPointer } from "../components/useStayUnderPointer";
import { engineApi } from "../lib/engine";
import { describeFailure } from "../lib/failure";
import type { PipelineFilter } from "../lib/pipelineFilters";
import type { DemoSite, Prospect } from "../lib/types";
import { useMounted } from "../lib/useMounted";
import {
  batchNotice,
  deleteConfirmLabel,
  deleteMessage,
  deleteTitle,
  leftoverSitesWarning,
} from "./deleteTexts";
import { PipelineNotice, type NoticeTone } from "./PipelineNotice";
import { PipelinePager } from "./PipelinePager";
import { PipelineRowItem } from "./PipelineRowItem";
import { PAGE_SIZE, PIPELINE_FILTERS, pageCount, pipelineRows, type PipelineFilterKey } from "./pipelineRules";
import { SelectionBar } from "./SelectionBar";
import { useTimedNotice } from "./useTimedNotice";

export interface PipelineScreenProps {
  prospects: Prospect[];
  demos: DemoSite[];
  initialFilter: PipelineFilter | undefined;
  onOpen: (prospectId: string) => void;
  onOpenShowcase: (slug: string) => void;
  /** Settles once the working set has loaded again; it never fails. */
  onReload: () => Promise<void>;
}

type RequestKind = "grade" | "build";

function emptyHint(search: string, filter: PipelineFilterKey): string {
  if (search.trim()) return `Nothing matches "${search}" — try a different search.`;
  if (filter !== "all") return "No prospects match this filter yet.";
  return "Run discovery on the dashboard to populate your pipeline.";
}

export function PipelineScreen({ prospects, demos, initialFilter, onOpen, onOpenShowcase, onReload }: PipelineScreenProps) {
  const mounted = useMounted();
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<PipelineFilterKey>(initialFilter ?? "all");
  const [selecting, setSelecting] = useState(false);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [deleting, setDeleting] = useState(false);
  const [running, setRunning] = useState<RequestKind>();
  const [pendingDelete, setPendingDelete] = useState<string[]>();
  const [deleteFailure, setDeleteFailure] = useState<string>();
  const [warning, setWarning, dismissWarning] = useTimedNotice<string>();
  const [notice, setNotice, dismissNotice] = useTimedNotice<{ tone: NoticeTone; message: string }>();
  const [page, setPage] = useState(1);

  // A new preset from the dashboard replaces the filter and clears the search.
  useEffect(() => {
    setFilter(initialFilter ?? "all");
    setSearch("");
    setPage(1);
  }, [initialFilter]);

  const rows = useMemo(() => pipelineRows(prospects, demos, filter, search), [prospects, demos, filter, search]);
  const pages = pageCount(rows.length);
  const shownPage = Math.min(page, pages);
  const pageRows = rows.slice((shownPage - 1) * PAGE_SIZE, shownPage * PAGE_SIZE);

  // Only selected prospects that are in the filtered list count.
  const chosen = rows.filter((row) => selected.has(row.prospect.id));
  const needCheck = chosen.filter((row) => row.facts.needsWebsiteCheck);
  const buildReady = chosen.filter((row) => row.facts.buildReady);
  const allSelected = rows.length > 0 && chosen.length === rows.length;

  const changeFilter = (key: PipelineFilterKey) => {
    setFilter(key);
    setPage(1);
  };
  const changeSearch = (text: string) => {
    setSearch(text);
    setPage(1);
  };
  // A tick can lengthen the selection bar above the list; the row ticked stays under the pointer.
  const stayUnderPointer = useStayUnderPointer();
  const toggle = (id: string) =>
    setSelected((current) => {
      const next = new Set(current);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  const leaveSelection = () => {
    setSelecting(false);
    setSelected(new Set());
  };

  async function queue(kind: RequestKind, ids: string[]) {
    if (ids.length === 0 || running) return;
    setRunning(kind);
    setNotice(undefined);
    try {
      await engineApi.requestMany(ids, kind);
      if (!mounted.current) return;
      setSelected((current) => new Set([...current].filter((id) => !ids.includes(id))));
      await onReload();
      if (mounted.current) setNotice({ tone: "emerald", message: batchNotice(kind, ids.length) });
    } catch (failure) {
      if (mounted.current) setNotice({ tone: "rose", message: describeFailure(failure) ?? "Batch request failed." });
    } finally {
      if (mounted.current) setRunning(undefined);
    }
  }

  async function confirmDelete() {
    const ids = pendingDelete;
    if (!ids || ids.length === 0 || deleting) return;
    setDeleting(true);
    setDeleteFailure(undefined);
    try {
      const result = await engineApi.deleteProspects(ids);
      if (!mounted.current) return;
      setPendingDelete(undefined);
      leaveSelection();
      await onReload();
      if (mounted.current && Array.isArray(result.siteErrors) && result.siteErrors.length > 0) {
        setWarning(leftoverSitesWarning(ids, prospects));
      }
    } catch (failure) {
      // The dialog stays open so the user can try again or cancel; nothing was deleted.
      if (mounted.current) setDeleteFailure(`Nothing was deleted: ${describeFailure(failure) ?? "the delete failed."}`);
    } finally {
      if (mounted.current) setDeleting(false);
    }
  }

  const askDelete = (ids: string[]) => {
    setDeleteFailure(undefined);
    setPendingDelete(ids);
  };
  const deleteCount = pendingDelete?.length ?? 0;

  return (
    <div className="flex flex-col gap-4 p-6">
      {warning ? <PipelineNotice tone="amber" message={warning} onDismiss={dismissWarning} /> : null}
      {notice ? <PipelineNotice tone={notice.tone} message={notice.message} onDismiss={dismissNotice} /> : null}

      <div className="flex flex-wrap items-center gap-2">
        <FilterButtons options={PIPELINE_FILTERS} value={filter} onChange={changeFilter} />
        <SearchField label="Search prospects" value={search} onChange={changeSearch} className="ml-auto w-56" />
        {selecting ? (
          <Button size="sm" onClick={leaveSelection}>
            Done
          </Button>
        ) : (
          <Button variant="secondary" size="sm" onClick={() => setSelecting(true)}>
            Select
          </Button>
        )}
      </div>

      {selecting ? (
        <SelectionBar
          counts={{
            selected: chosen.length,
            needCheck: needCheck.length,
            pending: chosen.filter((row) => row.facts.checkPending).length,
            buildReady: buildReady.length,
          }}
          allSelected={allSelected}
          running={running}
          deleting={deleting}
          onToggleAll={() => setSelected(allSelected ? new Set() : new Set(rows.map((row) => row.prospect.id)))}
          onVerify={() => void queue("grade", needCheck.map((row) => row.prospect.id))}
          onQueueBuilds={() => void queue("build", buildReady.map((row) => row.prospect.id))}
          onDelete={() => askDelete(chosen.map((row) => row.prospect.id))}
        />
      ) : null}

      {pageRows.length === 0 ? (
        <EmptyState
          icon={Inbox}
          title="No prospects in this view"
          hint={emptyHint(search, filter)}
          action={
            filter !== "all" || search ? (
              <Button
                variant="secondary"
                size="sm"
                onClick={() => {
                  changeFilter("all");
                  changeSearch("");
                }}
              >
                Clear filters
              </Button>
            ) : undefined
          }
        />
      ) : (
        <>
          <ul className="ck-panel flex flex-col gap-0.5 rounded-2xl p-2" onClickCapture={stayUnderPointer}>
            {pageRows.map((row) => (
              <PipelineRowItem
                key={row.prospect.id}
                row={row}
                selecting={selecting}
                selected={selected.has(row.prospect.id)}
                deleting={deleting}
                onToggle={() => toggle(row.prospect.id)}
                onOpen={() => onOpen(row.prospect.id)}
                onOpenSite={onOpenShowcase}
                onDelete={() => askDelete([row.prospect.id])}
              />
            ))}
          </ul>
          <PipelinePager page={shownPage} pages={pages} total={rows.length} onPage={setPage} />
        </>
      )}

      <ConfirmDialog
        open={pendingDelete !== undefined}
        title={deleteTitle(deleteCount)}
        message={
          <>
            {deleteMessage(pendingDelete ?? [], prospects)}
            {deleteFailure ? (
              <span role="alert" className="mt-2 block text-rose-300">
                {deleteFailure}
              </span>
            ) : null}
          </>
        }
        confirmLabel={deleteConfirmLabel(deleteCount)}
        busy={deleting}
        busyLabel="Deleting…"
        onConfirm={() => void confirmDelete()}
        onCancel={() => {
          if (!deleting) setPendingDelete(undefined);
        }}
      />
    </div>
  );
}
