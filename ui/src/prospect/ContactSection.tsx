import { Check, ExternalLink, MapPin, Phone, Pencil, X } from "lucide-react";
import { useEffect, useRef } from "react";
import { Button } from "../components/Button";
import { SectionHeader } from "../components/SectionHeader";
import { Tooltip } from "../components/Tooltip";
import type { Prospect } from "../lib/types";
import { CONTACT_ROWS, contactLink, type ContactField } from "./contactLinks";

export interface ContactEditing {
  field: ContactField | undefined;
  text: string;
  saving: ContactField | undefined;
}

export interface ContactSectionProps {
  prospect: Prospect;
  editing: ContactEditing;
  onStartEdit: (field: ContactField) => void;
  onEditText: (text: string) => void;
  onCancel: () => void;
  onSave: () => void;
  onOpenLink: (link: string, title: string) => void;
  onCall: () => void;
  onMaps: () => void;
}

function EditInput({ type, value, disabled, onChange, onCancel, onSave }: {
  type: string;
  value: string;
  disabled: boolean;
  onChange: (text: string) => void;
  onCancel: () => void;
  onSave: () => void;
}) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  return (
    <input
      ref={input}
      type={type}
      className="ck-input !py-1"
      placeholder="Not Found"
      value={value}
      disabled={disabled}
      onChange={(event) => onChange(event.target.value)}
      onKeyDown={(event) => {
        if (event.key === "Escape") onCancel();
        if (event.key === "Enter") onSave();
      }}
    />
  );
}

export function ContactSection(props: ContactSectionProps) {
  const { prospect, editing, onStartEdit, onEditText, onCancel, onSave, onOpenLink, onCall, onMaps } = props;
  return (
    <section className="ck-panel flex flex-col gap-3 rounded-2xl p-5">
      <SectionHeader icon={Phone} title="Contact" tone="cyan" />
      <dl className="flex flex-col gap-1">
        {CONTACT_ROWS.map(({ field, label, inputType }) => {
          const value = prospect[field] ?? "";
          const link = contactLink(field, value);
          const isEditing = editing.field === field;
          return (
            <div key={field} className="grid grid-cols-[80px_minmax(0,1fr)_auto] items-center gap-2">
              <dt className="text-xs text-ck-muted">{label}</dt>
              <dd className="min-w-0">
                {isEditing ? (
                  <EditInput
                    type={inputType}
                    value={editing.text}
                    disabled={editing.saving === field}
                    onChange={onEditText}
                    onCancel={onCancel}
                    onSave={onSave}
                  />
                ) : (
                  <button
                    type="button"
                    title={`Edit ${label}`}
                    onClick={() => onStartEdit(field)}
                    className="group flex w-full min-w-0 items-center gap-1.5 rounded-lg px-2 py-1 text-left text-sm hover:bg-white/5"
                  >
                    <span className={`truncate ${value ? "text-ck-text" : "text-ck-muted"}`}>{value || "Not Found"}</span>
                    <Pencil size={12} className="shrink-0 text-ck-muted opacity-0 group-hover:opacity-100" aria-hidden="true" />
                  </button>
                )}
              </dd>
              <div className="flex items-center gap-0.5">
                {isEditing ? (
                  <>
                    <Tooltip text={`Save ${label}`} side="left">
                      <button type="button" aria-label={`Save ${label}`} disabled={editing.saving === field} onClick={onSave} className="rounded-md p-1 text-emerald-300 hover:bg-white/5">
                        <Check size={14} aria-hidden="true" />
                      </button>
                    </Tooltip>
                    <Tooltip text={`Cancel ${label}`} side="left">
                      <button type="button" aria-label={`Cancel ${label}`} onClick={onCancel} className="rounded-md p-1 text-ck-muted hover:bg-white/5">
                        <X size={14} aria-hidden="true" />
                      </button>
                    </Tooltip>
                  </>
                ) : link ? (
                  <Tooltip text={`Open ${label}`} side="left">
                    <button type="button" aria-label={`Open ${label}`} onClick={() => onOpenLink(link, prospect.name)} className="rounded-md p-1 text-ck-muted hover:bg-white/5 hover:text-ck-text">
                      <ExternalLink size={14} aria-hidden="true" />
                    </button>
                  </Tooltip>
                ) : null}
              </div>
            </div>
          );
        })}
      </dl>
      <div className="flex gap-2">
        {prospect.phone ? (
          <Button variant="secondary" size="sm" onClick={onCall}>
            <Phone size={13} aria-hidden="true" /> Call
          </Button>
        ) : null}
        <Button variant="secondary" size="sm" onClick={onMaps}>
          <MapPin size={13} aria-hidden="true" /> Maps
        </Button>
      </div>
    </section>
  );
}
