import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { tooltipOf } from "../../../testing/tooltip";
import { BuildActivityIndicator } from "../BuildActivityIndicator";

describe("BuildActivityIndicator", () => {
  it("is quiet with no builds: no animation, spark or badge", () => {
    const { container } = render(<BuildActivityIndicator count={0} />);
    const status = screen.getByRole("status");
    expect(status.getAttribute("aria-live")).toBe("polite");
    expect(status.getAttribute("aria-label")).toBe("No builds running");
    expect(tooltipOf(status)).toBe("No builds running");
    expect(status.classList.contains("text-slate-600")).toBe(true);
    expect(container.querySelector(".ck-construct")).toBeNull();
    expect(screen.queryByTestId("build-spark")).toBeNull();
    expect(screen.queryByTestId("build-count")).toBeNull();
  });

  it.each([
    [1, "1 build in progress"],
    [2, "2 builds in progress"],
    [128, "128 builds in progress"],
  ])("with %i builds reads %j and shows every digit", (count, label) => {
    const { container } = render(<BuildActivityIndicator count={count} />);
    const status = screen.getByRole("status");
    expect(status.getAttribute("aria-label")).toBe(label);
    expect(tooltipOf(status)).toBe(label);
    expect(status.classList.contains("text-violet-300")).toBe(true);
    expect(container.querySelector("svg.ck-construct")).not.toBeNull();
    expect(screen.getByTestId("build-spark").classList.contains("ck-spark")).toBe(true);
    const badge = screen.getByTestId("build-count");
    expect(badge.textContent).toBe(String(count));
    expect(badge.classList.contains("ck-pop")).toBe(true);
  });
});
