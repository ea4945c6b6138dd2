// Development only: a believable working set for looking at the prospecting screens.
const TOWNS = ["Kettlebridge", "Wrenmouth", "Brindlecombe"];
const TYPES = ["barbers", "cafes", "plumbers", "electricians", "dentists", "restaurants", "florists", "garages"];
const NAMES = [
  "Oak & Iron Barbers", "The Copper Kettle Cafe", "Wrenmouth Plumbing Co", "Brightspark Electrical", "Harbour Dental Care",
  "La Piazza Trattoria", "Petal & Stem Florist", "Millfield Motors", "Fade Factory", "Bean There Coffee House",
  "Dripfix Plumbing", "Volt Brothers Electrical", "Smile Studio Dental", "The Brindle Arms Kitchen", "Wild Bloom Flowers",
  "Kettlebridge Tyre & Exhaust", "Sharp Lines Barbershop", "Crumbs Bakery Cafe", "Pipeline Heating", "Current Affairs Electric",
  "Bridge Street Dental", "Spice Route Kitchen", "The Flower Cart", "Northgate Garage", "Gentleman's Cut",
  "Morning Glory Cafe", "Hot Water Heroes", "Lumen Electrical Services", "Pearl Dental Practice", "Nonna's Table",
  "Blossom & Co", "Quayside Autos", "Clipper Joe's", "Tidewater Tea Rooms", "FlowRight Plumbers", "Sparks & Sons",
];

const day = (offset: number, hour = 10) => new Date(Date.now() - offset * 86_400_000 + (hour - 12) * 3_600_000).toISOString();
const slug = (name: string) => name.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/(^-|-$)/g, "");

const NOTES: Record<string, string> = {
  no_site: "No site found; a Facebook page is all they have.",
  poor: "Site is slow, dated and not mobile friendly.",
  broken: "The site did not load in three tries.",
  good: "The site is current and well kept.",
};

const LEADS = ["no_website", "social_only", "has_website", "poor_website", "broken_website"];
const SIGNALS = [
  ["No website found (+30)", "Reviews (+12)", "Phone listed (+6)", "Listed on OpenStreetMap"],
  ["Social page only (+22)", "Reviews (+8)", "google maps https://maps.google.com/?cid=1844", "Opening hours listed"],
  ["Website loads (-10)", "Reviews (+4)", "Listed on OpenStreetMap"],
  ["Dated website (+18)", "No mobile layout (+9)", "Reviews (+10)", "Facebook page https://facebook.com/example"],
  ["Website down (+25)", "Reviews (+5)", "Permanently closed"],
];

export const prospects = NAMES.map((name, i) => {
  const leadType = LEADS[i % 5];
  const status = ["new", "qualified", "demo_built", "contacted", "won", "new", "qualified", "lost"][i % 8];
  const checked = i % 3 !== 2;
  const quality = leadType === "no_website" ? "no_site" : leadType === "poor_website" ? "poor" : leadType === "broken_website" ? "broken" : leadType === "has_website" ? "good" : "no_site";
  return {
    id: `p${i + 1}`,
    name,
    city: TOWNS[i % 3],
    province: "Marlshire",
    countryCode: "GB",
    industry: TYPES[i % TYPES.length],
    status,
    leadType,
    websiteQuality: checked ? quality : null,
    websiteCheckedAt: checked ? day(i % 9, 9 + (i % 7)) : null,
    websiteCheckNote: checked ? NOTES[quality] : null,
    gradeRequestedAt: !checked && i % 2 === 0 ? day(1, 15) : null,
    buildRequestedAt: i % 7 === 3 ? day(2, 11) : null,
    contactedAt: status === "contacted" || status === "won" ? day(3 + (i % 5), 14) : null,
    wonAt: status === "won" ? day(1 + (i % 4), 16) : null,
    qualityScore: i % 11 === 10 ? null : 92 - ((i * 7) % 60),
    qualitySignals: SIGNALS[i % 5],
    dealAmount: status === "won" ? 1200 + (i % 4) * 350 : status === "contacted" ? 850 : i % 9 === 1 ? 0 : null,
    monthlyRecurringAmount: status === "won" && i % 2 === 0 ? 49 : null,
    phone: `01632 ${String(960000 + i * 137).slice(0, 6)}`,
    email: i % 2 === 0 ? `hello@${slug(name)}.example` : null,
    address: `${12 + i} ${["High Street", "Quay Road", "Mill Lane", "Church Street"][i % 4]}, ${TOWNS[i % 3]}`,
    socialUrl: leadType === "social_only" ? `https://facebook.com/${slug(name)}` : null,
    detectedWebsite: leadType === "has_website" || leadType === "poor_website" || leadType === "broken_website" ? `https://www.${slug(name)}.example` : null,
  };
});

export const demos = prospects
  .filter((prospect) => prospect.status === "demo_built" || prospect.status === "won")
  .map((prospect, i) => ({
    id: `d${i + 1}`,
    prospectId: prospect.id,
    name: prospect.name,
    slug: slug(prospect.name),
    staticPath: `/home/sam/Zandrel Sites/${slug(prospect.name)}`,
    previewImagePath: i % 4 === 3 ? null : `/home/sam/Zandrel Sites/${slug(prospect.name)}/images/preview.jpg`,
    projectType: prospect.detectedWebsite ? "rebuild" : "new",
    location: prospect.city,
    builtAt: day(i % 6, 8 + i),
    deployedUrl: i % 3 === 0 ? `https://${slug(prospect.name)}.zandrel.site` : null,
  }))
  .sort((a, b) => (a.builtAt < b.builtAt ? 1 : -1));

export const siteAnalyses = prospects
  .filter((prospect) => prospect.leadType === "poor_website")
  .slice(0, 4)
  .map((prospect, i) => ({
    id: `a${i + 1}`,
    prospectId: prospect.id,
    createdAt: day(i + 1, 13),
    suggestedPriceMin: 600 + i * 100,
    suggestedPriceMax: 900 + i * 150,
    existingPageCount: 4 + i,
    demoPageCount: 6,
    rebuildTier: ["standard", "premium", "premium", "ultra premium"][i],
    summary: "Keep the booking flow, modernise the gallery and add a clear price list.",
  }));

export const appData = {
  dashboard: {
    total: prospects.length,
    firstSite: prospects.filter((p) => ["no_website", "social_only"].includes(p.leadType) || p.websiteQuality === "no_site").length,
    redesign: prospects.filter((p) => ["poor_website", "broken_website"].includes(p.leadType)).length,
  },
  revenue: {
    wonValue: prospects.filter((p) => p.status === "won").reduce((sum, p) => sum + (p.dealAmount ?? 0), 0),
    monthlyRecurringValue: prospects.filter((p) => p.status === "won").reduce((sum, p) => sum + (p.monthlyRecurringAmount ?? 0), 0),
    openDeals: prospects.filter((p) => p.dealAmount != null && !["won", "lost", "archived"].includes(p.status)).length,
    pipelineValue: prospects.filter((p) => !["won", "lost", "archived"].includes(p.status)).reduce((sum, p) => sum + (p.dealAmount ?? 0), 0),
  },
  prospects,
  demos,
  siteAnalyses,
};

function previewImage(name: string): string {
  const hue = [...name].reduce((sum, char) => sum + char.charCodeAt(0), 0) % 360;
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="640" height="400"><rect width="640" height="400" fill="hsl(${hue},35%,14%)"/><rect y="0" width="640" height="56" fill="hsl(${hue},40%,22%)"/><text x="32" y="36" font-family="sans-serif" font-size="20" fill="#fff">${name.replace(/&/g, "&amp;")}</text><text x="32" y="170" font-family="sans-serif" font-size="34" font-weight="700" fill="#fff">Welcome in.</text><rect x="32" y="200" width="150" height="40" rx="8" fill="hsl(${hue},70%,55%)"/><rect x="360" y="110" width="240" height="220" rx="12" fill="hsl(${hue},30%,28%)"/></svg>`;
  return `data:image/svg+xml;base64,${btoa(svg)}`;
}

type Reply = (args: string[]) => unknown;

const found = (industry: string) => ({
  ok: true,
  provider: "osm",
  saved: 3,
  skipped: 2,
  discovered: 5,
  area: { city: "Kettlebridge" },
  rows: prospects.slice(0, 5).map((p, i) => ({
    id: p.id,
    name: p.name,
    city: p.city,
    industry,
    detectedWebsite: p.detectedWebsite,
    leadType: p.leadType,
    opportunityScore: p.qualityScore,
    status: i < 3 ? "saved" : "known",
  })),
});

const ENGINE: Record<string, Reply> = {
  "app-data": () => appData,
  "prospect-detail": (args) => {
    const prospect = prospects.find((p) => p.id === args[2]);
    if (!prospect) throw `No prospect has the id "${args[2]}".`;
    return {
      prospect,
      demos: demos.filter((d) => d.prospectId === prospect.id),
      checks: prospect.websiteCheckedAt
        ? [{ outcome: prospect.websiteQuality, score: 4, rawEvidence: { pageCount: 5, crawler: "local-playwright", headless: true, aiAnalysis: { label: "Gemma 4 12B", status: "succeeded" } }, phoneFound: true, createdAt: prospect.websiteCheckedAt, resolvedWebsite: prospect.detectedWebsite }]
        : [],
      notes: [
        { id: 2, body: "Spoke to the owner — wants something before the summer rush. Call back Thursday.", createdAt: day(1, 15) },
        { id: 1, body: "Left a voicemail.", createdAt: day(4, 10) },
      ],
    };
  },
  "location-suggestions": () => ({ suggestions: [] }),
  discover: (args) => found(args[3].slice("--industry=".length)),
  "quick-check": () => ({ ok: true, message: "Site loads in 0.8 s" }),
  "add-note": (args) => ({ ok: true, note: { id: Date.now(), body: args[3].slice("--body=".length), createdAt: new Date().toISOString() } }),
  "set-deal": () => ({ ok: true }),
  "set-contact": (args) => ({ prospect: prospects.find((p) => p.id === args[2]) }),
  request: () => ({ ok: true }),
  "crawl-website": () => ({ ok: false, aiAnalysis: { status: "model_missing", note: "Gemma 4 12B is not downloaded yet." } }),
};

export const prospectingReplies: Record<string, (args: Record<string, unknown>) => unknown> = {
  engine: (args) => {
    const list = args.args as string[];
    const reply = ENGINE[list[0]];
    if (!reply) throw `unknown sub-command ${list[0]}`;
    return JSON.stringify(reply(list));
  },
  engine_cloud: (args) => {
    const list = args.args as string[];
    if (list[0] === "deploy-demo") throw "Sign in to publish demos: the cloud refused the request (401).";
    return JSON.stringify({ ok: true, deleted: 1, siteErrors: [] });
  },
  demo_preview: (args) => previewImage(demos.find((d) => d.slug === args.slug)?.name ?? String(args.slug)),
  provider_key_present: () => false,
  open_external: () => null,
};

/** "click=Oak & Iron Barbers|Deal" presses the buttons with these texts in turn once the screen is up. */
export function pressButtons(steps: string[]) {
  let index = 0;
  const press = () => {
    if (index >= steps.length) return;
    const text = steps[index];
    const button = [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === text || b.title === text);
    if (button) {
      button.click();
      index++;
    }
    setTimeout(press, 150);
  };
  setTimeout(press, 300);
}
