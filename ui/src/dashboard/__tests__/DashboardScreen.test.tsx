import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../../testing/fake-shell";
import { demo, prospect } from "../../testing/records";
import { DashboardScreen, type DashboardScreenProps } from "../DashboardScreen";

function renderDashboard(props: Partial<DashboardScreenProps> = {}) {
  const handlers = { onOpen: vi.fn(), onNavigate: vi.fn(), onOpenPipeline: vi.fn() };
  render(
    <DashboardScreen
      stats={{ total: 3, firstSite: 2, redesign: 1 }}
      revenue={{ wonValue: 1500, monthlyRecurringValue: 0, openDeals: 2 }}
      prospects={[]}
      demos={[]}
      siteAnalyses={[]}
      currency="GBP"
      {...handlers}
      {...props}
    />,
  );
  return handlers;
}

describe("DashboardScreen", () => {
  it("sends each stat card to its place", () => {
    const { onNavigate, onOpenPipeline } = renderDashboard();
    fireEvent.click(screen.getByRole("button", { name: /No website found/ }));
    fireEvent.click(screen.getByRole("button", { name: /Needs redesign/ }));
    fireEvent.click(screen.getByRole("button", { name: /^Prospects/ }));
    fireEvent.click(screen.getByRole("button", { name: /Demo sites built/ }));
    fireEvent.click(screen.getByRole("button", { name: /Revenue won/ }));
    fireEvent.click(screen.getByRole("button", { name: /Find your next clients/ }));
    expect(onOpenPipeline.mock.calls).toEqual([["first-site"], ["redesign"], []]);
    expect(onNavigate.mock.calls).toEqual([["showcase"], ["deals"], ["discover"]]);
    expect(screen.getByText("2 open deals")).toBeTruthy();
  });

  it("shows the empty states with no prospects and no activity", () => {
    renderDashboard({ stats: undefined, revenue: undefined });
    expect(screen.getByText("No urgent actions")).toBeTruthy();
    expect(screen.getByText("Activity will appear after demos, website checks, contact updates, and deal changes.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Review full pipeline" })).toBeNull();
    expect(screen.getAllByText("0").length).toBeGreaterThanOrEqual(3);
  });

  it("offers the full pipeline when a closed prospect makes the list longer than the actions", () => {
    const { onOpen, onOpenPipeline } = renderDashboard({
      prospects: [prospect({ id: "a", name: "Oak" }), prospect({ id: "b", name: "Elm" }), prospect({ id: "c", name: "Ash", status: "won" })],
      demos: [demo({ prospectId: "a", name: "Oak" })],
      revenue: { monthlyRecurringValue: 49 },
    });
    expect(screen.getByText("2 active")).toBeTruthy();
    expect(screen.getByText("£49/mo recurring")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Review full pipeline" }));
    expect(onOpenPipeline).toHaveBeenCalledWith();
    fireEvent.click(screen.getByRole("button", { name: /^1Oak/ }));
    expect(onOpen).toHaveBeenCalledWith("a");
  });

  it("disables a reminder with nothing to do and opens the pipeline on the others", () => {
    const { onOpenPipeline } = renderDashboard({ prospects: [prospect({ id: "a", status: "contacted" })] });
    expect(screen.getByRole("button", { name: /Demos ready to pitch/ })).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("button", { name: /Follow-ups due/ }));
    expect(onOpenPipeline).toHaveBeenCalledWith("follow-up");
  });

  it("shows the reconnect banner at the top, whose action opens Settings", async () => {
    const shell = installFakeShell();
    shell.handle("tool_status", () => [{ name: "claude", installed: true, version: "2.0.0", path: "/data/claude" }]);
    shell.handle("engine_auth_status", (args) => ({
      engine: args.engine,
      mode: "subscription",
      subscriptionSignedIn: false,
      apiKeyPresent: false,
      message: "Not signed in",
    }));
    const { onNavigate } = renderDashboard();
    fireEvent.click(await screen.findByRole("button", { name: "Reconnect" }));
    expect(onNavigate).toHaveBeenCalledWith("settings");
  });
});
