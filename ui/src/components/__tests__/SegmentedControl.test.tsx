import { fireEvent, render, screen } from "@testing-library/react";
import { Globe } from "lucide-react";
import { describe, expect, it, vi } from "vitest";
import { SegmentedControl } from "../SegmentedControl";

const options = [
  { value: "osm", label: "OSM", icon: Globe },
  { value: "google", label: "Google" },
];

describe("SegmentedControl", () => {
  it("marks the option equal to the value and reports every press, the selected one too", () => {
    const onChange = vi.fn();
    render(<SegmentedControl options={options} value="osm" onChange={onChange} />);
    const osm = screen.getByRole("button", { name: "OSM" });
    const google = screen.getByRole("button", { name: "Google" });
    expect(osm.getAttribute("aria-pressed")).toBe("true");
    expect(google.getAttribute("aria-pressed")).toBe("false");

    fireEvent.click(osm);
    fireEvent.click(google);
    expect(onChange.mock.calls).toEqual([["osm"], ["google"]]);
    // It holds no selection of its own.
    expect(osm.getAttribute("aria-pressed")).toBe("true");
  });

  it.each([
    ["sm", "h-7 px-2.5 text-xs gap-1"],
    ["md", "h-8 px-3 text-sm gap-1.5"],
  ] as const)("size %s uses %s", (size, classes) => {
    render(<SegmentedControl options={options} value="google" onChange={() => {}} size={size} />);
    const button = screen.getByRole("button", { name: "Google" });
    for (const name of classes.split(" ")) expect(button.classList.contains(name)).toBe(true);
  });
});
