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

  it("lets the largest amounts wrap after their separators and before /mo, in the cards and the cells, reading as they are", () => {
    render(
      <DealsScreen
        prospects={[prospect({ id: "b", name: "Elm", status: "won", dealAmount: 999999999, monthlyRecurringAmount: 999999999 })]}
        revenue={{ pipelineValue: 0, wonValue: 1999999998, monthlyRecurringValue: 999999999, openDeals: 0 }}
        currency="GBP"
        onOpen={vi.fn()}
      />,
    );
    const [, project, monthly] = within(screen.getAllByRole("row")[1]).getAllByRole("cell").slice(1);
    expect([project.textContent, monthly.textContent]).toEqual(["£999,999,999", "£999,999,999/mo"]);
    expect([project.querySelectorAll("wbr").length, monthly.querySelectorAll("wbr").length]).toEqual([2, 3]);
    const won = screen.getByText("£1,999,999,998");
    expect(won.querySelectorAll("wbr")).toHaveLength(3);
  });
});
