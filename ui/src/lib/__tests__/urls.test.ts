import { describe, expect, it } from "vitest";
import { installFakeShell } from "../../testing/fake-shell";
import { isDesktopShell } from "../shell";
import { normalizeUrl } from "../urls";

describe("normalizeUrl", () => {
  it.each([
    ["", ""],
    ["   ", ""],
    ["  example.com/menu  ", "https://example.com/menu"],
    ["https://example.com", "https://example.com"],
    ["HTTP://Example.com", "HTTP://Example.com"],
    ["mailto:joe@example.com", "mailto:joe@example.com"],
    ["localhost:1420", "localhost:1420"],
    ["web+app:thing", "https://web+app:thing"],
    ["x-apple.systempreferences:com", "https://x-apple.systempreferences:com"],
    ["h2:foo", "https://h2:foo"],
    ["//cdn.example.com", "https:////cdn.example.com"],
  ])("%j gives %j", (input, expected) => {
    expect(normalizeUrl(input)).toBe(expected);
  });
});

describe("isDesktopShell", () => {
  it("is true only while the page-side interface is injected", () => {
    expect(isDesktopShell()).toBe(false);
    const shell = installFakeShell();
    expect(isDesktopShell()).toBe(true);
    shell.uninstall();
    expect(isDesktopShell()).toBe(false);
  });
});
