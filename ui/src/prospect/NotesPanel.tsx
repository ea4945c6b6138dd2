import { NotebookPen } from "lucide-react";
import { useEffect, useState } from "react";
import { Button } from "../components/Button";
import { SectionHeader } from "../components/SectionHeader";
import { engineApi } from "../lib/engine";
import { describeFailure } from "../lib/failure";
import { formatDateTime } from "../lib/format";
import type { ProspectNote } from "../lib/types";
import { useMounted } from "../lib/useMounted";

export interface NotesPanelProps {
  prospectId: string;
  initialNotes: ProspectNote[];
  onChanged: () => void;
}

export function NotesPanel({ prospectId, initialNotes, onChanged }: NotesPanelProps) {
  const mounted = useMounted();
  const [notes, setNotes] = useState(initialNotes);
  const [text, setText] = useState("");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string>();

  useEffect(() => setNotes(initialNotes), [initialNotes, prospectId]);

  async function add() {
    const body = text.trim();
    if (!body) return;
    setSaving(true);
    setError(undefined);
    try {
      const reply = await engineApi.addNote(prospectId, body);
      if (!reply.ok || !reply.note) throw new Error("Could not add note.");
      if (!mounted.current) return;
      const note = reply.note;
      setNotes((current) => [note, ...current]);
      setText("");
      onChanged();
    } catch (failure) {
      if (mounted.current) setError(describeFailure(failure) ?? "Could not add note.");
    } finally {
      if (mounted.current) setSaving(false);
    }
  }

  return (
    <section className="ck-panel flex flex-col gap-3 rounded-2xl p-5">
      <SectionHeader icon={NotebookPen} title="Notes & activity" tone="violet" />
      <textarea
        className="ck-input resize-none"
        rows={2}
        placeholder="Log a call, an objection, the agreed price…"
        aria-label="Add a note"
        value={text}
        onChange={(event) => setText(event.target.value)}
      />
      {error ? (
        <p role="alert" className="text-xs text-rose-300">
          {error}
        </p>
      ) : null}
      <Button size="sm" className="self-end" disabled={saving || !text.trim()} onClick={() => void add()}>
        Add note
      </Button>
      {notes.length === 0 ? (
        <p className="text-xs text-ck-muted">No notes yet — log your first touch.</p>
      ) : (
        <ul className="flex flex-col gap-2">
          {notes.map((note) => (
            <li key={note.id} className="rounded-xl border border-white/5 bg-white/[0.02] px-3 py-2">
              <p className="text-sm whitespace-pre-wrap text-ck-text">{note.body}</p>
              <p className="mt-1 text-[11px] text-ck-muted">{formatDateTime(note.createdAt)}</p>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
