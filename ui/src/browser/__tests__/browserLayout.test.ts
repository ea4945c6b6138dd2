import { describe, expect, it } from "vitest";
import {
  hostLabel,
  initialDevice,
  initialPanelWidth,
  maxPanelWidth,
  menuItems,
  menuRect,
  pageRect,
  requestKey,
  tabTitle,
} from "../browserLayout";

describe("panel width", () => {
  it.each([
    ["a usable stored width", "500", 1200, 500],
    ["a stored width below the minimum", "200", 1000, 550],
    ["a stored width past the window", "5000", 1200, 820],
    ["nothing stored", null, 1000, 550],
    ["a width that is no whole number", "480.5", 1000, 550],
    ["a narrow window, whatever is stored", "5000", 700, 360],
    ["a narrow window without a stored width", null, 500, 360],
  ])("%s", (_case, stored, windowWidth, expected) => {
    expect(initialPanelWidth(stored, windowWidth)).toBe(expected);
  });

  it("never bounds the panel below its minimum", () => {
    expect(maxPanelWidth(600)).toBe(360);
    expect(maxPanelWidth(1400)).toBe(1020);
  });

  it("keeps a known device preset and falls back to the desktop", () => {
    expect(initialDevice("mobile")).toBe("mobile");
    expect(initialDevice("watch")).toBe("desktop");
    expect(initialDevice(null)).toBe("desktop");
  });
});

describe("tab titles and keys", () => {
  it.each([
    ["https://www.harbour.example/menu", " Demo ", "Demo"],
    ["https://www.harbour.example/menu", undefined, "harbour.example"],
    ["https://www.harbour.example/menu", "   ", "harbour.example"],
    ["about:blank", undefined, "New tab"],
    ["", undefined, "New tab"],
    ["not a url", undefined, "not a url"],
  ])("titles %s with %s as %s", (url, given, title) => {
    expect(tabTitle(url, given)).toBe(title);
  });

  it("labels a page by its host without www.", () => {
    expect(hostLabel("http://127.0.0.1:5000/sites/demo-1/")).toBe("127.0.0.1");
    expect(hostLabel("data:text/html,x")).toBe("data:text/html,x");
  });

  it("finds the same page whatever its final slash, scheme prefix or fragment", () => {
    const key = requestKey("https://harbour.example/a");
    expect(requestKey("harbour.example/a/")).toBe(key);
    expect(requestKey("https://harbour.example/a#menu")).toBe(key);
    expect(requestKey("https://harbour.example/a?q=1")).not.toBe(key);
    expect(requestKey("https://harbour.example")).toBe("https://harbour.example/");
    expect(requestKey("   ")).toBe("");
  });
});

describe("geometry", () => {
  it("centres a device-wide page in the area after the inset", () => {
    const area = { left: 500, top: 90, width: 900, height: 600 };
    expect(pageRect(area, "mobile")).toEqual({ x: 500 + 6 + 252, y: 90, width: 390, height: 600 });
    expect(pageRect(area, "desktop")).toEqual({ x: 506, y: 90, width: 894, height: 600 });
    expect(pageRect({ left: 0, top: 0, width: 3, height: 10 }, "tablet").width).toBe(0);
  });

  it("sizes the tab menu by its rows within its bounds and keeps it in the window", () => {
    const window = { width: 1200, height: 800 };
    const button = { right: 1150, bottom: 90 };
    expect(menuRect(button, window, 2)).toEqual({ x: 894, y: 96, width: 256, height: 125 });
    expect(menuRect(button, window, 10).height).toBe(220);
    expect(menuRect({ right: 100, bottom: 790 }, window, 2)).toEqual({ x: 8, y: 667, width: 256, height: 125 });
    expect(menuRect({ right: 100, bottom: 10 }, { width: 200, height: 100 }, 2)).toEqual({
      x: 8,
      y: 8,
      width: 184,
      height: 84,
    });
  });

  it("lists the tabs for the menu in order with the active one marked", () => {
    const tabs = [
      { id: "t1", url: "https://a.example/", title: "a.example", titleLocked: false },
      { id: "t3", url: "about:blank", title: "New tab", titleLocked: false },
    ];
    expect(menuItems(tabs, "t3")).toEqual([
      { id: "t1", title: "a.example", ordinal: 1, active: false },
      { id: "t3", title: "New tab", ordinal: 2, active: true },
    ]);
  });
});
