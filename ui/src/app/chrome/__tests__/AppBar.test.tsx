import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { AppBar } from "../AppBar";

describe("AppBar", () => {
  it("shows the title as the page heading, the subtitle and the actions", () => {
    render(
      <AppBar title="Deals" subtitle="3 open · £1.2k won">
        <button>Sign out</button>
      </AppBar>,
    );
    const heading = screen.getByRole("heading", { level: 1, name: "Deals" });
    expect(heading.classList.contains("truncate")).toBe(true);
    expect(screen.getByText("3 open · £1.2k won")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Sign out" })).toBeTruthy();
  });

  it.each([undefined, ""])("shows one line when the subtitle is %j", (subtitle) => {
    const { container } = render(<AppBar title="Deals" subtitle={subtitle} />);
    expect(container.querySelectorAll("p")).toHaveLength(0);
  });
});
