// Fills a prospect database as a year of use leaves it, through the engine's own store
// functions: prospects discovered over the year, about 30 % of them with a rebuild plan,
// 10 % with a built demo and its picture, 20 % with notes and 5 % with a deal.
// Each demo folder gets an index page and the picture (a hard link to `picture`).
import { linkSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { engineStore } from './seed_store.mts';

export async function seedYear(root: string, dbPath: string, sitesDir: string, picture: string, count: number): Promise<void> {
  const { openStore, transaction, insertProspect, insertDemo, insertNote, insertAnalysis, scoreLead } = await engineStore(root);

  const leadTypes = ['no_website', 'social_only', 'has_website', 'poor_website', 'broken_website'];
  const towns = ['Leeds', 'York', 'Bradford', 'Harrogate', 'Wakefield'];
  const industries = ['barbers', 'cafes', 'bakery', 'florist', 'plumber'];
  const start = Date.UTC(2025, 0, 1);
  const step = Math.floor((365 * 86_400_000) / Math.max(count, 1));
  const store = openStore(dbPath);
  transaction(store, () => {
    for (let i = 0; i < count; i++) {
      const at = (offset = 0) => new Date(start + i * step + offset).toISOString();
      const website = i % 5 >= 2 ? `https://shop${i}.example` : null;
      const analysed = i % 10 < 3;
      const demo = i % 10 === 0;
      const deal = i % 20 === 7;
      const noted = i % 5 === 1;
      const won = deal && i % 40 === 7;
      const facts = { detectedWebsite: website, socialUrl: i % 5 === 1 ? 'https://facebook.com/x' : null, siteOutcome: null,
        phone: '0113 496 0000', email: null, rating: 4.5, reviewCount: 40, businessStatus: null, hasOpeningHours: true,
        source: 'osm', mapsUrl: null };
      const id = `p_${String(i).padStart(6, '0')}`;
      const name = `${towns[i % 5]} ${industries[(i >> 2) % 5]} ${i}`;
      insertProspect(store, {
        id, name, city: towns[i % 5], province: 'West Yorkshire', countryCode: 'GB', industry: industries[(i >> 2) % 5],
        status: won ? 'won' : deal ? 'contacted' : demo ? 'demo_built' : i % 3 === 0 ? 'qualified' : 'new',
        leadType: leadTypes[i % 5], websiteQuality: website && analysed ? 'poor' : null,
        websiteCheckedAt: website && analysed ? at(60_000) : null, websiteCheckNote: website && analysed ? 'Dated layout.' : null,
        siteOutcome: null, gradeRequestedAt: analysed ? at(30_000) : null, buildRequestedAt: demo ? at(90_000) : null,
        contactedAt: deal ? at(3_600_000) : null, wonAt: won ? at(7_200_000) : null,
        ...scoreLead(facts), dealAmount: deal ? 600 + (i % 7) * 100 : null, monthlyRecurringAmount: won ? 40 : null,
        phone: facts.phone, email: null, address: `${i} High Street`, socialUrl: facts.socialUrl, detectedWebsite: website,
        source: 'osm', sourceId: `node/${i}`, mapsUrl: null, rating: 4.5, reviewCount: 40, businessStatus: null,
        hasOpeningHours: true, latitude: 53.8, longitude: -1.55, createdAt: at(), updatedAt: at(),
      });
      if (analysed) {
        insertAnalysis(store, { id: `analysis_${i}`, prospectId: id, createdAt: at(120_000), suggestedPriceMin: 600,
          suggestedPriceMax: 900, existingPageCount: website ? 4 : 0, demoPageCount: 6, rebuildTier: 'premium',
          summary: 'A rebuild plan with a clearer menu, booking and opening hours up front. '.repeat(3) });
      }
      if (demo) {
        const slug = `site-${i}`;
        const folder = join(sitesDir, slug);
        mkdirSync(join(folder, 'images'), { recursive: true });
        writeFileSync(join(folder, 'index.html'), `<!doctype html><title>${name}</title><p>${'A real demo page. '.repeat(40)}</p>`);
        linkSync(picture, join(folder, 'images', 'preview.jpg'));
        insertDemo(store, { id: `demo_${i}`, prospectId: id, name, slug, staticPath: folder,
          previewImagePath: join(folder, 'images', 'preview.jpg'), projectType: website ? 'rebuild' : 'new', type: null,
          location: towns[i % 5], builtAt: at(180_000), deployedUrl: i % 30 === 0 ? `https://${slug}.zandrel.site` : null }, at(180_000));
      }
      if (noted) for (let n = 0; n < 2; n++) insertNote(store, id, `Called about the ${n ? 'menu' : 'booking'} page.`, at(240_000 + n));
    }
  });
  store.close();
}
