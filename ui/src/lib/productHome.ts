// The product's public home page; a build setting with the maker's address as default.
export const PRODUCT_HOME_URL: string = import.meta.env.VITE_ZANDREL_PRODUCT_HOME_URL || "https://zandrel.app";

/** The address without its scheme, as the Settings screen labels it. */
export function productHomeLabel(url: string): string {
  return url.replace(/^[a-z][a-z0-9+.-]*:\/\//i, "");
}
