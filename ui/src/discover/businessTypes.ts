// The business types the Discover screen offers, and the one-click picks.

export interface BusinessType {
  name: string;
  searchKey: string;
}

const NAMES = [
  "accountants", "architects", "bakeries", "barbers", "bars", "beauty salons", "bicycle shops", "bookshops", "builders",
  "butchers", "cafes", "car dealers", "car rental", "car washes", "care homes", "carpenters", "charity shops", "chemists",
  "chiropractors", "clinics", "clothes shops", "coffee shops", "computer shops", "convenience stores", "dentists",
  "dog groomers", "driving schools", "dry cleaners", "electricians", "electronics shops", "estate agents", "fast food",
  "financial advisers", "fitness centre", "florists", "funeral directors", "garages", "garden centres", "gift shops",
  "gyms", "hair salons", "hardware stores", "hotels", "insurance brokers", "interior designers", "jewellers",
  "kitchen showrooms", "landscapers", "laundrettes", "letting agents", "locksmiths", "mechanics", "mobile phone shops",
  "mortgage brokers", "nail salons", "nurseries", "opticians", "osteopaths", "painters & decorators", "pet groomers",
  "pet shops", "pharmacies", "physiotherapists", "pilates studios", "plasterers", "plumbers", "pubs",
  "recruitment agencies", "restaurants", "roofers", "schools", "shoe shops", "sign makers", "solicitors", "spas",
  "storage units", "supermarkets", "surveyors", "takeaways", "tattoo studios", "taxi companies", "tilers", "toy shops",
  "travel agents", "vets", "veterinary clinic", "yoga studios",
];

export const BUSINESS_TYPES: readonly BusinessType[] = NAMES.map((name) => ({ name, searchKey: name.toLowerCase() }));

export const QUICK_PICKS: readonly string[] = [
  "barbers", "restaurants", "plumbers", "electricians", "cafes", "gyms", "beauty salons", "dentists", "estate agents",
  "garages", "dog groomers", "takeaways",
];

export type DiscoverySource = "osm" | "google";

export const DISCOVERY_SOURCES: ReadonlyArray<{ value: DiscoverySource; label: string; hint: string }> = [
  { value: "osm", label: "OpenStreetMap", hint: "Free · no key" },
  { value: "google", label: "Google Places", hint: "Richer · uses API key" },
];
