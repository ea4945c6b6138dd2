import { randomUUID } from 'node:crypto';
import { scoreLead } from '../scoring/lead.mts';
import { addProspectKeys, findProspectIdByKey, getProspectRow, insertProspect } from '../store/prospects.mts';
import type { ProspectRow } from '../store/prospects.mts';
import type { Store } from '../store/open.mts';
import { transaction } from '../store/open.mts';
import type { Candidate } from './types.mts';

export interface DiscoveryRow {
  id: string;
  name: string;
  city: string;
  industry: string;
  detectedWebsite: string | null;
  leadType: string;
  qualityScore: number | null;
  status: 'saved' | 'known';
}

function normalise(text: string | null): string {
  return (text ?? '').normalize('NFKD').toLowerCase().replace(/[^a-z0-9]/g, '');
}

// Ways to recognise a business in a later run: the provider's own id, and its name in its town
// (so the same shop found once through OpenStreetMap and once through Google is one prospect).
export function dedupeKeys(candidate: Candidate): string[] {
  const keys = [`place:${candidate.source}:${candidate.sourceId}`];
  const name = normalise(candidate.name);
  if (name !== '') keys.push(`name:${name}|${normalise(candidate.city)}`);
  return keys;
}

function toProspectRow(candidate: Candidate, industry: string, now: string): ProspectRow {
  const facts = {
    detectedWebsite: candidate.website,
    socialUrl: candidate.socialUrl,
    siteOutcome: null,
    phone: candidate.phone,
    email: candidate.email,
    rating: candidate.rating,
    reviewCount: candidate.reviewCount,
    businessStatus: candidate.businessStatus,
    hasOpeningHours: candidate.hasOpeningHours,
    source: candidate.source,
    mapsUrl: candidate.mapsUrl,
  };
  const score = scoreLead(facts);
  return {
    id: `p_${randomUUID()}`,
    name: candidate.name,
    city: candidate.city,
    province: candidate.province,
    countryCode: candidate.countryCode,
    industry,
    status: 'new',
    leadType: score.leadType,
    websiteQuality: null,
    websiteCheckedAt: null,
    websiteCheckNote: null,
    siteOutcome: null,
    gradeRequestedAt: null,
    buildRequestedAt: null,
    contactedAt: null,
    wonAt: null,
    qualityScore: score.qualityScore,
    qualitySignals: score.qualitySignals,
    dealAmount: null,
    monthlyRecurringAmount: null,
    phone: candidate.phone,
    email: candidate.email,
    address: candidate.address,
    socialUrl: candidate.socialUrl,
    detectedWebsite: candidate.website,
    source: candidate.source,
    sourceId: candidate.sourceId,
    mapsUrl: candidate.mapsUrl,
    rating: candidate.rating,
    reviewCount: candidate.reviewCount,
    businessStatus: candidate.businessStatus,
    hasOpeningHours: candidate.hasOpeningHours,
    latitude: candidate.latitude,
    longitude: candidate.longitude,
    createdAt: now,
    updatedAt: now,
  };
}

function toDiscoveryRow(row: ProspectRow, status: DiscoveryRow['status']): DiscoveryRow {
  return {
    id: row.id,
    name: row.name,
    city: row.city ?? '',
    industry: row.industry,
    detectedWebsite: row.detectedWebsite,
    leadType: row.leadType,
    qualityScore: row.qualityScore,
    status,
  };
}

// Stores the businesses not seen before, in one transaction: the look-up of known keys happens
// under the write lock, so two runs over the same area cannot both save one business.
export function saveCandidates(db: Store, candidates: readonly Candidate[], industry: string, now: string): DiscoveryRow[] {
  return transaction(db, () => {
    const rows: DiscoveryRow[] = [];
    const seen = new Set<string>();
    for (const candidate of candidates) {
      const keys = dedupeKeys(candidate);
      const knownId = keys.map((key) => findProspectIdByKey(db, key)).find((id) => id !== undefined);
      if (knownId !== undefined) {
        // Remember the other provider's id too, so it is recognised directly next time.
        addProspectKeys(db, knownId, keys);
        if (!seen.has(knownId)) rows.push(toDiscoveryRow(getProspectRow(db, knownId)!, 'known'));
        seen.add(knownId);
        continue;
      }
      const row = toProspectRow(candidate, industry, now);
      insertProspect(db, row);
      addProspectKeys(db, row.id, keys);
      seen.add(row.id);
      rows.push(toDiscoveryRow(row, 'saved'));
    }
    return rows;
  });
}
