// The made-up towns of the offline mode and their businesses, shared by the place search and
// business website stand-ins. Each business's `site` says what its website is like: "good"
// (current, several pages), "poor" (dated), "broken" (HTTP 500), "redirect" (301 to its real
// home page), "social" (only a social media page) or "none".
export const TOWNS = [
  { name: 'Brookhaven', lat: 52.21, lon: -1.82, address: { town: 'Brookhaven', state: 'Ashford Vale', country: 'United Kingdom', country_code: 'gb' } },
  { name: 'Millbridge', lat: 54.12, lon: -2.31, address: { town: 'Millbridge', state: 'North Fells', country: 'United Kingdom', country_code: 'gb' } },
  { name: 'Harbour Bay', lat: 50.71, lon: -3.52, address: { town: 'Harbour Bay', state: 'Southcoast', country: 'United Kingdom', country_code: 'gb' } },
];

// [town, "key=value" tag, name, site, phone, street]
const TABLE = [
  ['Brookhaven', 'shop=hairdresser', 'The Brookhaven Barber', 'good', '01632 960101', 'Market Street'],
  ['Brookhaven', 'shop=hairdresser', 'Snip & Style', 'poor', '01632 960102', 'Mill Lane'],
  ['Brookhaven', 'shop=hairdresser', 'Kutz Unisex', 'none', '01632 960103', 'Station Road'],
  ['Brookhaven', 'amenity=cafe', 'The Copper Kettle', 'good', '01632 960111', 'Church Walk'],
  ['Brookhaven', 'amenity=cafe', 'Bean & Gone', 'broken', '01632 960112', 'High Street'],
  ['Brookhaven', 'shop=bakery', 'Rise Bakehouse', 'social', '01632 960121', 'Bridge Street'],
  ['Brookhaven', 'shop=bakery', 'Hollins Family Bakers', 'poor', '01632 960122', 'Market Street'],
  ['Brookhaven', 'craft=plumber', 'Brook Plumbing & Heating', 'poor', '01632 960131', 'Unit 4, Vale Park'],
  ['Brookhaven', 'craft=plumber', 'Dripfix Plumbers', 'none', '07700 900131', 'Oak Avenue'],
  ['Brookhaven', 'craft=electrician', 'Sparkright Electrical', 'redirect', '01632 960141', 'Forge Lane'],
  ['Brookhaven', 'amenity=dentist', 'Brookhaven Dental Care', 'good', '01632 960151', 'Castle Road'],
  ['Millbridge', 'shop=hairdresser', 'Fells Hair Studio', 'poor', '01632 960201', 'King Street'],
  ['Millbridge', 'shop=hairdresser', 'Gents of Millbridge', 'none', '01632 960202', 'Water Lane'],
  ['Millbridge', 'amenity=cafe', 'Millrace Coffee', 'good', '01632 960211', 'Weir Street'],
  ['Millbridge', 'amenity=cafe', 'Tea on the Green', 'poor', '01632 960212', 'The Green'],
  ['Millbridge', 'shop=florist', 'Petal & Stem', 'social', '01632 960221', 'Chapel Row'],
  ['Millbridge', 'shop=florist', 'Millbridge Flowers', 'broken', '01632 960222', 'King Street'],
  ['Millbridge', 'craft=electrician', 'Northern Sparks', 'none', '07700 900241', 'Moor Road'],
  ['Millbridge', 'craft=plumber', 'Fellside Plumbing', 'poor', '01632 960231', 'Quarry Lane'],
  ['Millbridge', 'shop=car_repair', 'Millbridge Motors', 'poor', '01632 960251', 'Ings Lane'],
  ['Millbridge', 'shop=car_repair', 'Quick Fit Garage', 'none', '01632 960252', 'Station Yard'],
  ['Harbour Bay', 'amenity=cafe', 'The Salty Dog Cafe', 'good', '01632 960311', 'Quay Street'],
  ['Harbour Bay', 'amenity=cafe', 'Driftwood Coffee', 'none', '01632 960312', 'Beach Road'],
  ['Harbour Bay', 'shop=bakery', 'Harbour Bay Bakery', 'poor', '01632 960321', 'Fore Street'],
  ['Harbour Bay', 'shop=hairdresser', 'Sea Breeze Salon', 'redirect', '01632 960301', 'Esplanade'],
  ['Harbour Bay', 'shop=hairdresser', 'Tides Barbers', 'broken', '01632 960302', 'Fore Street'],
  ['Harbour Bay', 'craft=plumber', 'Bayside Plumbing', 'none', '07700 900331', 'Cliff Road'],
  ['Harbour Bay', 'amenity=dentist', 'Harbourside Dentists', 'poor', '01632 960351', 'Harbour Road'],
  ['Harbour Bay', 'shop=florist', 'Coastal Blooms', 'good', '01632 960361', 'Quay Street'],
  ['Harbour Bay', 'shop=car_repair', 'Bay Auto Repairs', 'social', '01632 960371', 'Trading Estate'],
];

export const slugOf = (name) => name.toLowerCase().replace(/&/g, 'and').replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '');

export const TOWN_BUSINESSES = TABLE.map(([town, tag, name, site, phone, street], index) => {
  const [key, value] = tag.split('=');
  return { id: 5000 + index, town, key, value, name, site, phone, street, slug: slugOf(name), number: String(1 + (index * 7) % 60) };
});

export const businessBySlug = (slug) => TOWN_BUSINESSES.find((business) => business.slug === slug);

// The business as OpenStreetMap lists it; `websiteBase` is where the websites stand-in runs.
export function osmElement(business, websiteBase) {
  const town = TOWNS.find((t) => t.name === business.town);
  const spread = (business.id % 9) * 0.0007;
  const tags = {
    [business.key]: business.value, name: business.name, phone: business.phone,
    'addr:housenumber': business.number, 'addr:street': business.street, 'addr:city': business.town,
  };
  if (business.site === 'social') tags['contact:facebook'] = `https://www.facebook.com/${business.slug}`;
  else if (business.site !== 'none') tags.website = `${websiteBase}/biz/${business.slug}/`;
  if (business.site === 'good') {
    tags.opening_hours = 'Mo-Sa 09:00-17:30';
    tags.email = `hello@${business.slug}.example`;
  }
  return { type: 'node', id: business.id, lat: town.lat + spread, lon: town.lon - spread, tags };
}
