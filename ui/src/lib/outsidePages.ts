// Pages outside the app that the prospecting screens open in the system browser.

export const GOOGLE_MAPS_HOST = "https://www.google.com";

export const GOOGLE_PLACES_CREDENTIALS_URL = "https://console.cloud.google.com/google/maps-apis/credentials";
