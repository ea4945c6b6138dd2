import { fireEvent, render, screen } from "@testing-library/react";
import { Coins } from "lucide-react";
import { describe, expect, it, vi } from "vitest";
import { StatCard } from "../StatCard";

function card(container: HTMLElement) {
  return container.querySelector(".ck-stat-card") as HTMLElement;
}

describe("StatCard", () => {
  it.each([
    [0, "ck-rise-1"],
    [1, "ck-rise-2"],
    [3, "ck-rise-4"],
    [4, "ck-rise-1"],
    [9, "ck-rise-2"],
  ])("index %i rises with %s", (index, rise) => {
    const { container } = render(<StatCard label="Won" value={3} hint="this month" icon={Coins} index={index} />);
    expect(card(container).classList.contains(rise)).toBe(true);
  });

  it("is a plain block in emerald without an action", () => {
    const { container } = render(<StatCard label="Open deals" value="£1.2k" hint="across 4" icon={Coins} />);
    const root = card(container);
    expect(root.tagName).toBe("DIV");
    expect(root.style.getPropertyValue("--ck-accent-color")).toBe("var(--ck-emerald)");
    expect(screen.queryByRole("button")).toBeNull();
    expect(container.querySelector(".lucide-arrow-up-right")).toBeNull();
    expect(screen.getByText("£1.2k")).toBeTruthy();
    expect(screen.getByText("across 4")).toBeTruthy();
  });

  it("is a button with an arrow that calls its action", () => {
    const onClick = vi.fn();
    const { container } = render(
      <StatCard label="Prospects" value={12} hint="saved" icon={Coins} accentColor="var(--ck-blue)" onClick={onClick} />,
    );
    const button = screen.getByRole("button");
    expect(button.getAttribute("type")).toBe("button");
    expect(button.style.getPropertyValue("--ck-accent-color")).toBe("var(--ck-blue)");
    expect(container.querySelector(".lucide-arrow-up-right")).not.toBeNull();
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});
