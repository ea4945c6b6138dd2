import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { prospect } from "../../testing/records";
import { DealsScreen } from "../DealsScreen";

describe("DealsScreen", () => {
  it("lists deals with dashes for missing amounts and opens a prospect", () => {
    const onOpen = vi.fn();
    render(
      <DealsScreen
        prospects={[
          prospect({ id: "a", name: "Oak", status: "contacted", contactedAt: "2025-03-05T14:07:00Z" }),
          prospect({ id: "b", name: "Elm", status: "won", dealAmount: 1200, monthlyRecurringAmount: 49 }),
          prospect({ id: "c", name: "Ash" }),
        ]}
        revenue={{ pipelineValue: 850, wonValue: 1200, monthlyRecurringValue: 49, openDeals: 1 }}
        currency="GBP"
        onOpen={onOpen}
      />,
    );
    expect(screen.getByText("2 deals")).toBeTruthy();
    const rows = screen.getAllByRole("row").slice(1);
    expect(rows.map((row) => within(row).getAllByRole("cell").map((cell) => cell.textContent))).toEqual([
      ["OakLeeds, GB · barbers", "Contacted", "—", "—", "05 Mar 2025"],
      ["ElmLeeds, GB · barbers", "Won", "£1,200", "£49/mo", "—"],
    ]);
    fireEvent.click(rows[1]);
    expect(onOpen).toHaveBeenCalledWith("b");
    fireEvent.click(screen.getByRole("button", { name: "Won" }));
    expect(screen.getByText("1 deal")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Lost" }));
    expect(screen.getByText("No deals yet")).toBeTruthy();
  });
});
