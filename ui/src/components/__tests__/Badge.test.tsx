import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { Badge } from "../Badge";

describe("Badge", () => {
  it("adds the caller's classes after the pill's and passes other attributes on", () => {
    render(
      <Badge className="bg-amber-500/15 text-amber-300 ring-amber-400/30" title="Poor website">
        Poor website
      </Badge>,
    );
    const pill = screen.getByText("Poor website");
    expect(pill.className).toBe(
      "inline-flex items-center gap-1 rounded-full px-2 py-0.5 text-[11px] font-medium ring-1 bg-amber-500/15 text-amber-300 ring-amber-400/30",
    );
    expect(pill.getAttribute("title")).toBe("Poor website");
  });
});
