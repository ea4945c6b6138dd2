import { CircleDollarSign, Handshake, Repeat, Trophy, Wallet } from "lucide-react";
import { useState } from "react";
import { Badge } from "../components/Badge";
import { BreakableNumber } from "../components/BreakableNumber";
import { EmptyState } from "../components/EmptyState";
import { FilterButtons } from "../components/FilterButtons";
import { StatCard } from "../components/StatCard";
import { formatCount, formatDate, formatMoney } from "../lib/format";
import { statusLabel, statusTone } from "../lib/labels";
import type { Prospect, RevenueSummary } from "../lib/types";
import { DEAL_FILTERS, dealRows, type DealFilterKey } from "./dealsList";

export interface DealsScreenProps {
  prospects: Prospect[];
  revenue: RevenueSummary | undefined;
  currency: string;
  onOpen: (prospectId: string) => void;
}

const COLUMNS = "grid grid-cols-[minmax(0,2.4fr)_minmax(0,1fr)_minmax(0,1fr)_minmax(0,1fr)_minmax(0,1fr)] items-center gap-3";

export function DealsScreen({ prospects, revenue, currency, onOpen }: DealsScreenProps) {
  const [filter, setFilter] = useState<DealFilterKey>("all");
  const deals = dealRows(prospects, filter);
  return (
    <div className="flex flex-col gap-5 p-6">
      <div className="grid grid-cols-2 gap-3 @3xl:grid-cols-4">
        <StatCard label="Pipeline value" value={formatMoney(revenue?.pipelineValue ?? 0, currency)} hint="Open + active deals" icon={Wallet} accentColor="var(--ck-blue)" index={0} />
        <StatCard label="Won" value={formatMoney(revenue?.wonValue ?? 0, currency)} hint="Closed project value" icon={Trophy} accentColor="var(--ck-emerald)" index={1} />
        <StatCard
          label="Monthly recurring"
          value={`${formatMoney(revenue?.monthlyRecurringValue ?? 0, currency)}/mo`}
          hint="Won retainers"
          icon={Repeat}
          accentColor="var(--ck-emerald)"
          index={2}
        />
        <StatCard label="Open deals" value={revenue?.openDeals ?? 0} hint="Awaiting close" icon={Handshake} accentColor="var(--ck-amber)" index={3} />
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <FilterButtons options={DEAL_FILTERS} value={filter} onChange={setFilter} />
        <span className="ml-auto text-xs text-ck-muted">{formatCount(deals.length, "deal")}</span>
      </div>
      {deals.length === 0 ? (
        <EmptyState
          icon={CircleDollarSign}
          title="No deals yet"
          hint="Set a project value, monthly retainer, or mark a prospect contacted in their detail view to start tracking."
        />
      ) : (
        // Narrower than its columns need, the table scrolls sideways rather than squeeze its cells.
        <div className="ck-panel ck-scroll overflow-x-auto rounded-2xl">
          <div className="min-w-[40rem]" role="table" aria-label="Deals">
            <div role="row" className={`${COLUMNS} border-b border-white/5 px-4 py-2.5`}>
              {["Prospect", "Status", "Project", "Monthly", "Contacted"].map((column) => (
                <span key={column} role="columnheader" className="ck-eyebrow">
                  {column}
                </span>
              ))}
            </div>
            {deals.map((deal) => (
              <button
                key={deal.id}
                type="button"
                role="row"
                onClick={() => onOpen(deal.id)}
                className={`${COLUMNS} ck-prospect-row w-full px-4 py-3 text-left text-sm`}
              >
                <span role="cell" className="min-w-0">
                  <span className="block truncate font-medium text-ck-text">{deal.name}</span>
                  <span className="block truncate text-xs text-ck-muted">
                    {[[deal.city, deal.countryCode].filter(Boolean).join(", "), deal.industry].filter(Boolean).join(" · ")}
                  </span>
                </span>
                <span role="cell">
                  {statusLabel(deal.status) ? <Badge className={statusTone(deal.status)}>{statusLabel(deal.status)}</Badge> : null}
                </span>
                <span role="cell" className="min-w-0 text-ck-text tabular-nums">
                  {deal.dealAmount != null ? <BreakableNumber text={formatMoney(deal.dealAmount, currency)} /> : "—"}
                </span>
                <span role="cell" className="min-w-0 text-ck-text tabular-nums">
                  {deal.monthlyRecurringAmount != null ? (
                    <BreakableNumber text={`${formatMoney(deal.monthlyRecurringAmount, currency)}/mo`} />
                  ) : (
                    "—"
                  )}
                </span>
                <span role="cell" className="text-xs text-ck-secondary">
                  {deal.contactedAt ? formatDate(deal.contactedAt) : "—"}
                </span>
              </button>
            ))}
          </div>
        </div>
      )}
    </div>
  );
}
