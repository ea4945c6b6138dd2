// The business types the Discover screen offers, with the OpenStreetMap tags and the Google
// Places type that find them. A type without a Google type is searched by text there.
interface Industry {
  osm: string[]; // key=value tag filters, any of which matches
  google?: string;
}

export const INDUSTRIES: Readonly<Record<string, Industry>> = {
  accountants: { osm: ['office=accountant'], google: 'accounting' },
  architects: { osm: ['office=architect'] },
  bakeries: { osm: ['shop=bakery'], google: 'bakery' },
  barbers: { osm: ['shop=hairdresser'], google: 'barber_shop' },
  bars: { osm: ['amenity=bar'], google: 'bar' },
  'beauty salons': { osm: ['shop=beauty'], google: 'beauty_salon' },
  'bicycle shops': { osm: ['shop=bicycle'], google: 'bicycle_store' },
  bookshops: { osm: ['shop=books'], google: 'book_store' },
  builders: { osm: ['craft=builder'] },
  butchers: { osm: ['shop=butcher'] },
  cafes: { osm: ['amenity=cafe'], google: 'cafe' },
  'car dealers': { osm: ['shop=car'], google: 'car_dealer' },
  'car rental': { osm: ['amenity=car_rental'], google: 'car_rental' },
  'car washes': { osm: ['amenity=car_wash'], google: 'car_wash' },
  'care homes': { osm: ['social_facility=nursing_home'] },
  carpenters: { osm: ['craft=carpenter'] },
  'charity shops': { osm: ['shop=charity'] },
  chemists: { osm: ['shop=chemist'], google: 'drugstore' },
  chiropractors: { osm: ['healthcare=chiropractor'], google: 'chiropractor' },
  clinics: { osm: ['amenity=clinic'], google: 'medical_clinic' },
  'clothes shops': { osm: ['shop=clothes'], google: 'clothing_store' },
  'coffee shops': { osm: ['amenity=cafe'], google: 'coffee_shop' },
  'computer shops': { osm: ['shop=computer'] },
  'convenience stores': { osm: ['shop=convenience'], google: 'convenience_store' },
  dentists: { osm: ['amenity=dentist'], google: 'dentist' },
  'dog groomers': { osm: ['shop=pet_grooming'] },
  'driving schools': { osm: ['amenity=driving_school'] },
  'dry cleaners': { osm: ['shop=dry_cleaning'] },
  electricians: { osm: ['craft=electrician'], google: 'electrician' },
  'electronics shops': { osm: ['shop=electronics'], google: 'electronics_store' },
  'estate agents': { osm: ['office=estate_agent'], google: 'real_estate_agency' },
  'fast food': { osm: ['amenity=fast_food'], google: 'fast_food_restaurant' },
  'financial advisers': { osm: ['office=financial_advisor', 'office=financial'] },
  'fitness centre': { osm: ['leisure=fitness_centre'], google: 'gym' },
  florists: { osm: ['shop=florist'], google: 'florist' },
  'funeral directors': { osm: ['shop=funeral_directors'], google: 'funeral_home' },
  garages: { osm: ['shop=car_repair'], google: 'car_repair' },
  'garden centres': { osm: ['shop=garden_centre'] },
  'gift shops': { osm: ['shop=gift'], google: 'gift_shop' },
  gyms: { osm: ['leisure=fitness_centre'], google: 'gym' },
  'hair salons': { osm: ['shop=hairdresser'], google: 'hair_salon' },
  'hardware stores': { osm: ['shop=hardware', 'shop=doityourself'], google: 'hardware_store' },
  hotels: { osm: ['tourism=hotel'], google: 'hotel' },
  'insurance brokers': { osm: ['office=insurance'], google: 'insurance_agency' },
  'interior designers': { osm: ['shop=interior_decoration', 'craft=interior_designer'] },
  jewellers: { osm: ['shop=jewelry'], google: 'jewelry_store' },
  'kitchen showrooms': { osm: ['shop=kitchen'] },
  landscapers: { osm: ['craft=gardener'] },
  laundrettes: { osm: ['shop=laundry'], google: 'laundry' },
  'letting agents': { osm: ['office=estate_agent'], google: 'real_estate_agency' },
  locksmiths: { osm: ['shop=locksmith', 'craft=locksmith'], google: 'locksmith' },
  mechanics: { osm: ['shop=car_repair'], google: 'car_repair' },
  'mobile phone shops': { osm: ['shop=mobile_phone'], google: 'cell_phone_store' },
  'mortgage brokers': { osm: ['office=financial'] },
  'nail salons': { osm: ['beauty=nails'], google: 'nail_salon' },
  nurseries: { osm: ['amenity=kindergarten'], google: 'preschool' },
  opticians: { osm: ['shop=optician'] },
  osteopaths: { osm: ['healthcare:speciality=osteopathy'] },
  'painters & decorators': { osm: ['craft=painter'], google: 'painter' },
  'pet groomers': { osm: ['shop=pet_grooming'] },
  'pet shops': { osm: ['shop=pet'], google: 'pet_store' },
  pharmacies: { osm: ['amenity=pharmacy'], google: 'pharmacy' },
  physiotherapists: { osm: ['healthcare=physiotherapist'], google: 'physiotherapist' },
  'pilates studios': { osm: ['sport=pilates'] },
  plasterers: { osm: ['craft=plasterer'] },
  plumbers: { osm: ['craft=plumber'], google: 'plumber' },
  pubs: { osm: ['amenity=pub'], google: 'pub' },
  'recruitment agencies': { osm: ['office=employment_agency'] },
  restaurants: { osm: ['amenity=restaurant'], google: 'restaurant' },
  roofers: { osm: ['craft=roofer'], google: 'roofing_contractor' },
  schools: { osm: ['amenity=school'], google: 'school' },
  'shoe shops': { osm: ['shop=shoes'], google: 'shoe_store' },
  'sign makers': { osm: ['craft=signmaker'] },
  solicitors: { osm: ['office=lawyer'], google: 'lawyer' },
  spas: { osm: ['beauty=spa', 'leisure=spa'], google: 'spa' },
  'storage units': { osm: ['shop=storage_rental'], google: 'storage' },
  supermarkets: { osm: ['shop=supermarket'], google: 'supermarket' },
  surveyors: { osm: ['office=surveyor'] },
  takeaways: { osm: ['amenity=fast_food'], google: 'meal_takeaway' },
  'tattoo studios': { osm: ['shop=tattoo'] },
  'taxi companies': { osm: ['office=taxi', 'amenity=taxi'] },
  tilers: { osm: ['craft=tiler'] },
  'toy shops': { osm: ['shop=toys'] },
  'travel agents': { osm: ['shop=travel_agency'], google: 'travel_agency' },
  vets: { osm: ['amenity=veterinary'], google: 'veterinary_care' },
  'veterinary clinic': { osm: ['amenity=veterinary'], google: 'veterinary_care' },
  'yoga studios': { osm: ['sport=yoga'], google: 'yoga_studio' },
};

const QUICK_PICKS = ['barbers', 'restaurants', 'plumbers', 'electricians', 'cafes', 'gyms', 'beauty salons', 'dentists',
  'estate agents', 'garages', 'dog groomers', 'takeaways'];

export function industryKey(text: string): string {
  return text.trim().toLowerCase().replace(/\s+/g, ' ');
}

// The known type for what the user typed, also forgiving a missing or extra plural "s".
export function findIndustry(text: string): { value: string; industry: Industry } | undefined {
  const key = industryKey(text);
  for (const candidate of [key, `${key}s`, key.replace(/s$/, '')]) {
    const industry = INDUSTRIES[candidate];
    if (industry) return { value: candidate, industry };
  }
  return undefined;
}

// Types to offer when the typed one is unknown: those sharing a word with it, else the quick picks.
export function suggestIndustries(text: string): { value: string; label: string }[] {
  const words = industryKey(text).split(/[^a-z]+/).filter((word) => word.length >= 3);
  const related = Object.keys(INDUSTRIES).filter((value) =>
    words.some((word) => value.split(/[^a-z]+/).some((part) => part.startsWith(word.slice(0, 4)))));
  const values = related.length > 0 ? related : QUICK_PICKS;
  return values.slice(0, 10).map((value) => ({ value, label: value[0].toUpperCase() + value.slice(1) }));
}
