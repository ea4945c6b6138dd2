import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../../testing/fake-shell";
import { demo } from "../../testing/records";
import { forgetPreviews } from "../previewCache";
import { ShowcaseScreen } from "../ShowcaseScreen";

beforeEach(() => {
  forgetPreviews();
  installFakeShell();
});

describe("ShowcaseScreen", () => {
  const demos = [
    demo({ id: "a", name: "Oak Barbers", slug: "oak-barbers", prospectId: "p1" }),
    demo({ id: "b", name: "Hair Co", slug: "hair-co-york", prospectId: "p2", projectType: "rebuild" }),
  ];

  it("finds a card by slug, counts what is shown and opens site and prospect", () => {
    const onOpenSite = vi.fn();
    const onOpenProspect = vi.fn();
    render(<ShowcaseScreen demos={demos} onOpenSite={onOpenSite} onOpenProspect={onOpenProspect} compact={false} />);
    fireEvent.change(screen.getByLabelText("Search showcase sites"), { target: { value: "co-york" } });
    expect(screen.getByText("1/2")).toBeTruthy();
    fireEvent.click(screen.getByTitle("Open built site"));
    expect(onOpenSite).toHaveBeenCalledWith("hair-co-york");
    fireEvent.click(screen.getByRole("button", { name: /Open prospect/ }));
    expect(onOpenProspect).toHaveBeenCalledWith("p2");
    fireEvent.change(screen.getByLabelText("Search showcase sites"), { target: { value: "zzz" } });
    expect(screen.getByText("Nothing matches")).toBeTruthy();
  });

  it("uses the short labels and texts when compact", () => {
    render(<ShowcaseScreen demos={[]} onOpenSite={vi.fn()} onOpenProspect={vi.fn()} compact />);
    expect(screen.getByRole("button", { name: "New" })).toBeTruthy();
    expect(screen.getByText("No sites built yet.")).toBeTruthy();
  });
});
