import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { tooltipOf } from "../../../testing/tooltip";
import { TitleBar, type TitleBarProps, type UpdateStatus } from "../TitleBar";

function renderTitleBar(props: Partial<TitleBarProps> = {}) {
  const all: TitleBarProps = {
    version: "1.4.2",
    browserOpen: false,
    updateDisabled: false,
    onUpdateClick: vi.fn(),
    onToggleBrowser: vi.fn(),
    ...props,
  };
  const view = render(<TitleBar {...all} />);
  return { ...view, props: all };
}

function updateButton() {
  return screen.queryByRole("button", { name: /update|date|checking|failed|restart/i });
}

describe("TitleBar", () => {
  it("shows the wordmark and version and marks exactly the empty parts as drag regions", () => {
    const { container } = renderTitleBar({ updateStatus: "available", updateLabel: "Update available v2.0.0" });
    expect(screen.getByRole("img", { name: "Zandrel" })).toBeTruthy();
    expect(screen.getByText("v1.4.2")).toBeTruthy();
    const dragRegions = [...container.querySelectorAll("[data-zandrel-drag-region]")];
    expect(dragRegions.map((element) => element.tagName)).toEqual(["HEADER", "DIV", "IMG", "SPAN", "DIV"]);
    for (const button of screen.getAllByRole("button", { hidden: true })) {
      expect(button.hasAttribute("data-zandrel-drag-region")).toBe(false);
    }
  });

  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15", "pl-20"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "pl-3"],
  ])("keeps room for overlaid window buttons only on macOS (%s)", (userAgent, inset) => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue(userAgent);
    renderTitleBar();
    const leftGroup = screen.getByRole("img", { name: "Zandrel" }).parentElement as HTMLElement;
    expect(leftGroup.classList.contains(inset)).toBe(true);
  });

  it.each([
    ["idle", "Update available v2.0.0", false],
    ["available", "", false],
    ["available", undefined, false],
    ["available", "Update available v2.0.0", true],
    ["error", "Update check failed", true],
  ] as Array<[UpdateStatus, string | undefined, boolean]>)("status %s with label %j shows the button: %j", (status, label, shown) => {
    renderTitleBar({ updateStatus: status, updateLabel: label });
    expect(updateButton() !== null).toBe(shown);
  });

  it.each([
    ["ready", "Restart to update", "lucide-circle-check", "text-emerald-300", false],
    ["unavailable", "Up to date", "lucide-circle-check", "text-ck-muted", false],
    ["error", "Update check failed", "lucide-triangle", "text-rose-300", false],
    ["checking", "Checking...", "lucide-refresh-cw", "text-emerald-300", true],
    ["downloading", "Updating 40%", "lucide-refresh-cw", "text-emerald-300", true],
    ["available", "Update available v2.0.0", "lucide-download", "text-emerald-300", false],
  ] as Array<[UpdateStatus, string, string, string, boolean]>)(
    "status %s shows its icon and colours",
    (status, label, iconClass, textClass, spinning) => {
      renderTitleBar({ updateStatus: status, updateLabel: label });
      const button = screen.getByRole("button", { name: label });
      expect(button.getAttribute("title")).toBe(label);
      expect(button.classList.contains(textClass)).toBe(true);
      const icon = button.querySelector("svg") as SVGElement;
      expect(icon.getAttribute("class")).toContain(iconClass);
      expect(icon.classList.contains("animate-spin")).toBe(spinning);
    },
  );

  it("disables the update button when told and calls its action otherwise", () => {
    const { props, rerender } = renderTitleBar({ updateStatus: "unavailable", updateLabel: "Up to date", updateDisabled: true });
    fireEvent.click(screen.getByRole("button", { name: "Up to date" }));
    expect(props.onUpdateClick).not.toHaveBeenCalled();
    expect((screen.getByRole("button", { name: "Up to date" }) as HTMLButtonElement).disabled).toBe(true);

    rerender(<TitleBar {...props} updateStatus="ready" updateLabel="Restart to update" updateDisabled={false} />);
    fireEvent.click(screen.getByRole("button", { name: "Restart to update" }));
    expect(props.onUpdateClick).toHaveBeenCalledTimes(1);
  });

  it.each([
    [false, "Open browser", "text-slate-400"],
    [true, "Close browser", "text-emerald-300"],
  ])("browser toggle while open is %j", (open, tooltip, colour) => {
    const { props } = renderTitleBar({ browserOpen: open });
    const toggle = screen.getByRole("button", { name: "Toggle in-app browser" });
    expect(tooltipOf(toggle)).toBe(tooltip);
    expect(toggle.getAttribute("aria-pressed")).toBe(String(open));
    expect(toggle.getAttribute("data-active")).toBe(String(open));
    expect(toggle.classList.contains(colour)).toBe(true);
    fireEvent.click(toggle);
    expect(props.onToggleBrowser).toHaveBeenCalledTimes(1);
  });
});
