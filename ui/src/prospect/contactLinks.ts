// The contact fields of the prospect page and where each links to.
import type { ProspectContact } from "../lib/types";

export type ContactField = keyof Required<ProspectContact>;

export const CONTACT_ROWS: ReadonlyArray<{ field: ContactField; label: string; inputType: string }> = [
  { field: "phone", label: "Phone", inputType: "tel" },
  { field: "email", label: "Email", inputType: "email" },
  { field: "address", label: "Address", inputType: "text" },
  { field: "socialUrl", label: "Social", inputType: "url" },
  { field: "detectedWebsite", label: "Website", inputType: "url" },
];

const SCHEME = /^[a-z][a-z0-9+.-]*:/i;

export function contactLink(field: ContactField, value: string | null | undefined): string | undefined {
  const text = value?.trim();
  if (!text) return undefined;
  switch (field) {
    case "phone":
      return `tel:${text}`;
    case "email":
      return `mailto:${text}`;
    case "address":
      return undefined;
    case "socialUrl":
    case "detectedWebsite":
      return SCHEME.test(text) ? text : `https://${text}`;
  }
}

export function isWebPage(link: string): boolean {
  return /^https?:\/\//i.test(link);
}

/** All five fields as they are, the edited one replaced by its trimmed text. */
export function contactWith(prospect: ProspectContact, field: ContactField, text: string): Required<ProspectContact> {
  const contact: Required<ProspectContact> = {
    phone: prospect.phone ?? null,
    email: prospect.email ?? null,
    address: prospect.address ?? null,
    socialUrl: prospect.socialUrl ?? null,
    detectedWebsite: prospect.detectedWebsite ?? null,
  };
  contact[field] = text.trim() || null;
  return contact;
}

/** A Google Maps search for the business by name and address (else town). */
export function mapsSearchUrl(
  mapsHost: string,
  prospect: { name: string; address?: string | null; city?: string | null },
): string {
  const query = [prospect.name, prospect.address || prospect.city].filter(Boolean).join(", ");
  const url = new URL("/maps/search/", mapsHost);
  url.searchParams.set("api", "1");
  url.searchParams.set("query", query);
  return url.toString();
}
