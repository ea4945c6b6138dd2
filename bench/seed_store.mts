// Fills a prospect database for the benchmarks: each prospect with a demo, a rebuild plan and
// three notes, spread over the lead types and statuses the screens tell apart.
import { randomUUID } from 'node:crypto';
import { join } from 'node:path';

// The engine's own store functions from the checkout at `root`, which the seeders write through.
export async function engineStore(root: string) {
  const { openStore, transaction } = await import(join(root, 'scripts/store/open.mts'));
  const { insertProspect } = await import(join(root, 'scripts/store/prospects.mts'));
  const { insertDemo } = await import(join(root, 'scripts/store/demos.mts'));
  const { insertNote } = await import(join(root, 'scripts/store/notes.mts'));
  const { insertAnalysis } = await import(join(root, 'scripts/store/analyses.mts'));
  const { scoreLead } = await import(join(root, 'scripts/scoring/lead.mts'));
  return { openStore, transaction, insertProspect, insertDemo, insertNote, insertAnalysis, scoreLead };
}

export async function seedStore(root: string, dbPath: string, sitesDir: string, count: number): Promise<void> {
  const { openStore, transaction, insertProspect, insertDemo, insertNote, insertAnalysis, scoreLead } = await engineStore(root);

  const store = openStore(dbPath);
  const leadTypes = ['no_website', 'social_only', 'has_website', 'poor_website', 'broken_website'];
  transaction(store, () => {
    for (let i = 0; i < count; i++) {
      const now = new Date(Date.UTC(2025, 0, 1) + i * 3_600_000).toISOString();
      const website = i % 5 >= 2 ? `https://shop${i}.example` : null;
      const facts = { detectedWebsite: website, socialUrl: i % 5 === 1 ? 'https://facebook.com/x' : null, siteOutcome: null,
        phone: '0113 496 0000', email: null, rating: 4.5, reviewCount: 40, businessStatus: null, hasOpeningHours: true, source: 'osm', mapsUrl: null };
      const id = `p_${randomUUID()}`;
      insertProspect(store, {
        id, name: `Business ${i}`, city: 'Testville', province: 'Test County', countryCode: 'GB', industry: 'barbers',
        status: ['new', 'qualified', 'demo_built', 'contacted', 'won'][i % 5], leadType: leadTypes[i % 5],
        websiteQuality: website ? 'poor' : null, websiteCheckedAt: website ? now : null, websiteCheckNote: website ? 'Dated.' : null,
        siteOutcome: null, gradeRequestedAt: null, buildRequestedAt: null, contactedAt: null, wonAt: null,
        ...scoreLead(facts), dealAmount: i % 3 === 0 ? 500 : null, monthlyRecurringAmount: i % 6 === 0 ? 40 : null,
        phone: facts.phone, email: null, address: `${i} High Street`, socialUrl: facts.socialUrl, detectedWebsite: website,
        source: 'osm', sourceId: `node/${i}`, mapsUrl: null, rating: 4.5, reviewCount: 40, businessStatus: null,
        hasOpeningHours: true, latitude: 53.8, longitude: -1.55, createdAt: now, updatedAt: now,
      });
      insertDemo(store, { id: `demo_${randomUUID()}`, prospectId: id, name: `Business ${i}`, slug: `business-${i}`,
        staticPath: join(sitesDir, `business-${i}`), previewImagePath: join(sitesDir, `business-${i}`, 'images/preview.jpg'),
        projectType: website ? 'rebuild' : 'new', type: null, location: 'Testville', builtAt: now, deployedUrl: null }, now);
      insertAnalysis(store, { id: `analysis_${randomUUID()}`, prospectId: id, createdAt: now, suggestedPriceMin: 600,
        suggestedPriceMax: 900, existingPageCount: 4, demoPageCount: 6, rebuildTier: 'premium', summary: 'A rebuild plan. '.repeat(10) });
      for (let n = 0; n < 3; n++) insertNote(store, id, `Note ${n} about business ${i}.`, now);
    }
  });
  store.close();
}
