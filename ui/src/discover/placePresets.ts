// Built-in places that answer the area box before, or instead of, the engine's suggestions.
import type { LocationSuggestion } from "../lib/types";

export interface PlacePreset extends LocationSuggestion {
  label: string;
  secondaryText: string;
  source: "preset";
  searchText: string;
}

function preset(place: string, region: string | null, country: string, countryCode: string): PlacePreset {
  const label = place === country ? place : `${place}, ${country}`;
  return {
    label,
    mainText: place,
    secondaryText: region ? `${region}, ${country}` : country,
    countryCode,
    source: "preset",
    searchText: label,
  };
}

// Towns of the United Kingdom by region.
const GB_TOWNS: Record<string, string[]> = {
  Bedfordshire: ["Bedford", "Luton"],
  Berkshire: ["Bracknell", "Reading", "Slough"],
  Buckinghamshire: ["Aylesbury", "High Wycombe", "Milton Keynes"],
  Cambridgeshire: ["Cambridge", "Peterborough"],
  "Ceredigion, Wales": ["Aberystwyth"],
  Cheshire: ["Chester", "Crewe", "Ellesmere Port", "Warrington"],
  "Conwy, Wales": ["Colwyn Bay"],
  Cornwall: ["Truro"],
  "County Down, Northern Ireland": ["Bangor, Northern Ireland"],
  "County Durham": ["Darlington", "Durham", "Hartlepool", "Stockton-on-Tees"],
  Cumbria: ["Barrow-in-Furness", "Carlisle"],
  Derbyshire: ["Chesterfield", "Derby"],
  Devon: ["Exeter", "Plymouth", "Torquay"],
  Dorset: ["Bournemouth", "Poole"],
  "East Riding of Yorkshire": ["Beverley", "Hull"],
  "East Sussex": ["Brighton", "Eastbourne", "Hastings", "Hove"],
  England: ["Bristol", "London"],
  Essex: ["Basildon", "Chelmsford", "Colchester", "Southend-on-Sea"],
  Gloucestershire: ["Cheltenham", "Gloucester"],
  "Greater Manchester": ["Altrincham", "Ashton-under-Lyne", "Bolton", "Bury", "Manchester", "Oldham", "Rochdale", "Stockport", "Wigan"],
  "Gwynedd, Wales": ["Bangor"],
  Hampshire: ["Aldershot", "Andover", "Basingstoke", "Fareham", "Portsmouth", "Southampton", "Winchester"],
  Herefordshire: ["Hereford"],
  Hertfordshire: ["St Albans", "Watford"],
  Kent: ["Ashford", "Canterbury", "Dover", "Gillingham", "Maidstone"],
  Lancashire: ["Accrington", "Blackburn", "Blackpool", "Burnley", "Lancaster", "Preston"],
  Leicestershire: ["Leicester", "Loughborough"],
  Lincolnshire: ["Grimsby", "Lincoln", "Scunthorpe"],
  London: ["Croydon", "Enfield", "Kingston upon Thames"],
  Merseyside: ["Birkenhead", "Liverpool", "Southport"],
  Norfolk: ["King's Lynn", "Norwich"],
  "North Yorkshire": ["Harrogate", "Middlesbrough", "Scarborough", "York"],
  Northamptonshire: ["Corby", "Kettering", "Northampton"],
  "Northern Ireland": [
    "Antrim", "Armagh", "Ballymena", "Belfast", "Carrickfergus", "Craigavon", "Derry/Londonderry", "Enniskillen",
    "Lisburn", "Newry", "Newtownards", "Omagh", "Portadown",
  ],
  Nottinghamshire: ["Mansfield", "Nottingham"],
  Oxfordshire: ["Oxford"],
  Scotland: [
    "Aberdeen", "Airdrie", "Ayr", "Cumbernauld", "Dumfries", "Dundee", "Dunfermline", "East Kilbride", "Edinburgh",
    "Elgin", "Falkirk", "Glasgow", "Glenrothes", "Hamilton", "Inverness", "Kilmarnock", "Kirkcaldy", "Motherwell",
    "Paisley", "Perth", "Stirling",
  ],
  Shropshire: ["Shrewsbury", "Telford"],
  Somerset: ["Bath", "Taunton", "Weston-super-Mare"],
  "South Yorkshire": ["Barnsley", "Doncaster", "Rotherham", "Sheffield"],
  Staffordshire: ["Burton upon Trent", "Stafford", "Stoke-on-Trent"],
  Suffolk: ["Ipswich"],
  Surrey: ["Guildford"],
  "Tyne and Wear": ["Gateshead", "Newcastle upon Tyne", "South Shields", "Sunderland"],
  Wales: [
    "Bridgend", "Caerphilly", "Cardiff", "Carmarthen", "Llanelli", "Merthyr Tydfil", "Neath", "Newport", "Port Talbot",
    "Rhyl", "St Asaph", "St Davids", "Swansea", "Wrexham",
  ],
  Warwickshire: ["Leamington Spa", "Nuneaton", "Rugby", "Warwick"],
  "West Midlands": ["Birmingham", "Coventry", "Dudley", "Solihull", "Walsall", "Wolverhampton"],
  "West Sussex": ["Chichester", "Crawley", "Worthing"],
  "West Yorkshire": ["Bradford", "Halifax", "Huddersfield", "Keighley", "Leeds", "Shipley", "Wakefield"],
  Wiltshire: ["Salisbury", "Swindon"],
  Worcestershire: ["Kidderminster", "Redditch", "Worcester"],
};

const GB_PRESETS: PlacePreset[] = Object.entries(GB_TOWNS)
  .flatMap(([region, towns]) => towns.map((town) => preset(town, region, "United Kingdom", "GB")))
  .sort((a, b) => a.mainText.localeCompare(b.mainText));

// [place, region or null] in the order the area box lists them.
function presetsOf(country: string, countryCode: string, places: Array<[string, string | null]>): PlacePreset[] {
  return places.map(([place, region]) => preset(place, region, country, countryCode));
}

export const PLACE_PRESETS: Readonly<Record<string, readonly PlacePreset[]>> = {
  GB: GB_PRESETS,
  US: presetsOf("United States", "US", [
    ["New York", "New York"],
    ["Los Angeles", "California"],
    ["Chicago", "Illinois"],
    ["Houston", "Texas"],
    ["Miami", "Florida"],
    ["Dallas", "Texas"],
    ["San Francisco", "California"],
    ["Seattle", "Washington"],
  ]),
  CA: presetsOf("Canada", "CA", [
    ["Toronto", "Ontario"],
    ["Vancouver", "British Columbia"],
    ["Montreal", "Quebec"],
    ["Calgary", "Alberta"],
    ["Ottawa", "Ontario"],
    ["Edmonton", "Alberta"],
  ]),
  AU: presetsOf("Australia", "AU", [
    ["Sydney", "New South Wales"],
    ["Melbourne", "Victoria"],
    ["Brisbane", "Queensland"],
    ["Perth", "Western Australia"],
    ["Adelaide", "South Australia"],
    ["Gold Coast", "Queensland"],
  ]),
  IE: presetsOf("Ireland", "IE", [
    ["Dublin", "Leinster"],
    ["Cork", "Munster"],
    ["Galway", "Connacht"],
    ["Limerick", "Munster"],
    ["Waterford", "Munster"],
  ]),
  DE: presetsOf("Germany", "DE", [
    ["Berlin", null],
    ["Hamburg", null],
    ["Munich", "Bavaria"],
    ["Cologne", "North Rhine-Westphalia"],
  ]),
  FR: presetsOf("France", "FR", [
    ["Paris", null],
    ["Lyon", null],
    ["Marseille", null],
    ["Toulouse", null],
  ]),
  ES: presetsOf("Spain", "ES", [
    ["Madrid", null],
    ["Barcelona", "Catalonia"],
    ["Valencia", null],
    ["Seville", null],
  ]),
  GLOBAL: [
    preset("London", null, "United Kingdom", "GB"),
    preset("New York", null, "United States", "US"),
    preset("Dubai", null, "United Arab Emirates", "AE"),
    preset("Singapore", null, "Singapore", "SG"),
    preset("Sydney", null, "Australia", "AU"),
    preset("Toronto", null, "Canada", "CA"),
    preset("Berlin", null, "Germany", "DE"),
    preset("Paris", null, "France", "FR"),
  ],
};

export interface AreaGroup {
  label: string;
  areas: string[];
}

const inCountry = (country: string, places: string[]) => places.map((place) => `${place}, ${country}`);

/** One-click area sets; a country without groups uses the "GLOBAL" ones. */
export const AREA_GROUPS: Readonly<Record<string, readonly AreaGroup[]>> = {
  GB: [
    { label: "West Yorkshire", areas: inCountry("United Kingdom", ["Bradford", "Leeds", "Wakefield", "Huddersfield", "Halifax"]) },
    { label: "Bradford edge", areas: inCountry("United Kingdom", ["Bradford", "Shipley", "Bingley", "Keighley", "Pudsey"]) },
    { label: "North growth", areas: inCountry("United Kingdom", ["Manchester", "Sheffield", "York", "Leeds", "Bradford"]) },
  ],
  US: [
    { label: "Major metros", areas: inCountry("United States", ["New York", "Los Angeles", "Chicago", "Houston", "Miami"]) },
    { label: "West coast", areas: inCountry("United States", ["Los Angeles", "San Francisco", "Seattle", "San Diego", "Portland"]) },
  ],
  GLOBAL: [
    {
      label: "English markets",
      areas: ["London, United Kingdom", "New York, United States", "Toronto, Canada", "Sydney, Australia", "Dublin, Ireland"],
    },
    {
      label: "Global hubs",
      areas: ["Dubai, United Arab Emirates", "Singapore", "Berlin, Germany", "Paris, France", "Madrid, Spain"],
    },
  ],
};
