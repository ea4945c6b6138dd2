const SCHEME = /^[A-Za-z]+:/;

/** Trims the text and puts "https://" in front unless it starts with a scheme. */
export function normalizeUrl(text: string): string {
  const trimmed = text.trim();
  if (trimmed === "") return "";
  return SCHEME.test(trimmed) ? trimmed : `https://${trimmed}`;
}
