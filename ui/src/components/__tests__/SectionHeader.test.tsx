import { render, screen } from "@testing-library/react";
import { Radar } from "lucide-react";
import { describe, expect, it } from "vitest";
import { SectionHeader } from "../SectionHeader";

describe("SectionHeader", () => {
  it("shows the title alone in emerald by default", () => {
    const { container } = render(<SectionHeader icon={Radar} title="Next actions" />);
    expect(screen.getByRole("heading", { level: 2, name: "Next actions" })).toBeTruthy();
    expect(container.querySelector(".ck-eyebrow")).toBeNull();
    expect(container.querySelector(".bg-emerald-500\\/15.text-emerald-300")).not.toBeNull();
  });

  it("shows the eyebrow, tone and action when given", () => {
    const { container } = render(
      <SectionHeader icon={Radar} eyebrow="Today" title="Leads" tone="amber" action={<button>All</button>} />,
    );
    expect(container.querySelector(".ck-eyebrow")?.textContent).toBe("Today");
    expect(container.querySelector(".bg-amber-500\\/15.text-amber-300")).not.toBeNull();
    expect(screen.getByRole("button", { name: "All" })).toBeTruthy();
  });
});
