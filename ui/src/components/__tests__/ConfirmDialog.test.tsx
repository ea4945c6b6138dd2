import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ConfirmDialog, type ConfirmDialogProps } from "../ConfirmDialog";
import { modalOpen, onModalChange } from "../useModalLayer";

function renderDialog(props: Partial<ConfirmDialogProps> = {}) {
  const onConfirm = vi.fn();
  const onCancel = vi.fn();
  const all: ConfirmDialogProps = {
    open: true,
    title: "Delete 2 businesses?",
    message: "Their demo sites go too.",
    onConfirm,
    onCancel,
    ...props,
  };
  const view = render(
    <div data-testid="caller">
      <ConfirmDialog {...all} />
    </div>,
  );
  return { ...view, onConfirm, onCancel, props: all };
}

describe("ConfirmDialog", () => {
  it("counts as a modal while open, and overlapping dialogs until the last one closes", () => {
    const changes: boolean[] = [];
    const stop = onModalChange((covered) => changes.push(covered));
    const dialogs = (first: boolean, second: boolean) => (
      <>
        <ConfirmDialog open={first} title="First" message="" onConfirm={() => {}} onCancel={() => {}} />
        <ConfirmDialog open={second} title="Second" message="" onConfirm={() => {}} onCancel={() => {}} />
      </>
    );
    const { rerender, unmount } = render(dialogs(false, false));
    expect(modalOpen()).toBe(false);
    rerender(dialogs(true, false));
    rerender(dialogs(true, true));
    rerender(dialogs(false, true));
    expect(modalOpen()).toBe(true);
    expect(changes).toEqual([true]);
    rerender(dialogs(false, false));
    expect(modalOpen()).toBe(false);
    rerender(dialogs(false, true));
    unmount();
    expect(modalOpen()).toBe(false);
    expect(changes).toEqual([true, false, true, false]);
    stop();
  });

  it("renders nothing and hears no keys while closed", () => {
    const { onCancel } = renderDialog({ open: false });
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onCancel).not.toHaveBeenCalled();
  });

  it("opens as a labelled modal directly under the body with the defaults", () => {
    renderDialog();
    const dialog = screen.getByRole("dialog");
    expect(dialog.parentElement).toBe(document.body);
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(dialog.getAttribute("aria-labelledby")).toBe("confirm-dialog-title");
    expect(document.getElementById("confirm-dialog-title")?.textContent).toBe("Delete 2 businesses?");
    expect(dialog.querySelector(".border-rose-400\\/20.bg-rose-500\\/10")).not.toBeNull();
    const confirm = screen.getByRole("button", { name: "Delete" });
    expect(confirm.className).toContain("bg-rose-500/90");
    expect(screen.getByRole("button", { name: "Cancel" })).toBeTruthy();
    expect(document.activeElement).toBe(confirm);
  });

  it("shows an amber tile and an emerald button for a warning", () => {
    renderDialog({ tone: "warning", confirmVariant: "primary", confirmLabel: "Publish" });
    expect(screen.getByRole("dialog").querySelector(".border-amber-400\\/20.text-amber-300")).not.toBeNull();
    expect(screen.getByRole("button", { name: "Publish" }).className).toContain("bg-emerald-500");
  });

  it("cancels on Escape, on the backdrop and on the cancel button, and confirms on its button", () => {
    const { onCancel, onConfirm } = renderDialog();
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.click(screen.getByTestId("confirm-dialog-backdrop"));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.keyDown(window, { key: "Enter" });
    expect(onCancel).toHaveBeenCalledTimes(3);
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    // It never closes itself.
    expect(screen.getByRole("dialog")).toBeTruthy();
  });

  it("ignores Escape, the backdrop and both buttons while busy", () => {
    const { onCancel, onConfirm } = renderDialog({ busy: true });
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.click(screen.getByTestId("confirm-dialog-backdrop"));
    fireEvent.click(screen.getByRole("button", { name: "Working…" }));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onCancel).not.toHaveBeenCalled();
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it("listens again for Escape once it is no longer busy", () => {
    const { onCancel, rerender, props } = renderDialog({ busy: true, busyLabel: "Deleting…" });
    expect(screen.getByRole("button", { name: "Deleting…" })).toBeTruthy();
    rerender(
      <div data-testid="caller">
        <ConfirmDialog {...props} busy={false} />
      </div>,
    );
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it("stops listening once closed", () => {
    const { onCancel, rerender, props } = renderDialog();
    rerender(
      <div data-testid="caller">
        <ConfirmDialog {...props} open={false} />
      </div>,
    );
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onCancel).not.toHaveBeenCalled();
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
