import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ErrorBoundary, errorDetail } from "../ErrorBoundary";

function Broken(): never {
  throw new Error("Cannot read properties of undefined (reading 'slug')");
}

function renderBroken() {
  const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
  const reload = vi.fn();
  render(
    <ErrorBoundary reload={reload}>
      <Broken />
    </ErrorBoundary>,
  );
  return { consoleError, reload };
}

describe("ErrorBoundary", () => {
  it("renders its children while nothing fails", () => {
    render(
      <ErrorBoundary>
        <p>fine</p>
      </ErrorBoundary>,
    );
    expect(screen.getByText("fine")).toBeTruthy();
  });

  it("replaces the interface with the recovery page and logs one line", () => {
    const { consoleError } = renderBroken();
    expect(screen.getByRole("heading", { name: "Something went wrong" })).toBeTruthy();
    const detail = document.querySelector("pre")?.textContent ?? "";
    expect(detail.startsWith("Cannot read properties of undefined (reading 'slug')\n\nError: Cannot read")).toBe(true);
    expect(detail).toContain("\n\nComponent stack:\n");
    expect(detail).toMatch(/Broken/);
    const ours = consoleError.mock.calls.filter(([first]) => first === "Zandrel crashed during render:");
    expect(ours).toHaveLength(1);
    expect(ours[0][1]).toBeInstanceOf(Error);
    expect(String(ours[0][2])).toMatch(/Broken/);
  });

  it("reloads without clearing anything", () => {
    window.localStorage.setItem("orv:section", "deals");
    const { reload } = renderBroken();
    fireEvent.click(screen.getByRole("button", { name: "Reload" }));
    expect(reload).toHaveBeenCalledTimes(1);
    expect(window.localStorage.getItem("orv:section")).toBe("deals");
  });

  it("clears every stored key before reloading on reset", () => {
    for (const key of ["orv:section", "orv:currency", "orv:browser:width", "orv:browser:device", "zdr:onboarding-prep-dismissed:v3"]) {
      window.localStorage.setItem(key, "x");
    }
    const { reload } = renderBroken();
    fireEvent.click(screen.getByRole("button", { name: "Reset saved view & reload" }));
    expect(window.localStorage.length).toBe(0);
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it("reloads even when the storage cannot be cleared", () => {
    const { reload } = renderBroken();
    const clear = vi.spyOn(Storage.prototype, "clear").mockImplementation(() => {
      throw new Error("SecurityError");
    });
    fireEvent.click(screen.getByRole("button", { name: "Reset saved view & reload" }));
    clear.mockRestore();
    expect(reload).toHaveBeenCalledTimes(1);
  });
});

describe("errorDetail", () => {
  it("shows a thrown value that is not an error as text", () => {
    expect(errorDetail("plain failure", undefined)).toBe("plain failure");
  });

  it("puts the component stack after a blank line", () => {
    const error = new Error("boom");
    error.stack = "Error: boom\n    at render";
    expect(errorDetail(error, "\n    at Broken\n    at App")).toBe(
      "boom\n\nError: boom\n    at render\n\nComponent stack:\n    at Broken\n    at App",
    );
  });
});
