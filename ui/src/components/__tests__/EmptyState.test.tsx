import { render, screen } from "@testing-library/react";
import { Inbox } from "lucide-react";
import { describe, expect, it } from "vitest";
import { EmptyState } from "../EmptyState";

describe("EmptyState", () => {
  it("shows only the icon and title without hint or action", () => {
    const { container } = render(<EmptyState icon={Inbox} title="No prospects yet" />);
    const column = container.firstElementChild as HTMLElement;
    expect(column.children).toHaveLength(2);
    expect(screen.getByText("No prospects yet")).toBeTruthy();
    expect(container.querySelectorAll("p")).toHaveLength(1);
  });

  it("shows the hint and action when given", () => {
    render(<EmptyState icon={Inbox} title="Nothing built" hint="Start a build" action={<button>Build</button>} />);
    expect(screen.getByText("Start a build")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Build" })).toBeTruthy();
  });
});
