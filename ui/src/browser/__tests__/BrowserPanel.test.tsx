import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { deferred } from "../../testing/deferred";
import { installFakeResizeObserver, resizeElement } from "../../testing/fake-resize-observer";
import { installFakeShell, type FakeShell } from "../../testing/fake-shell";
import { BrowserPanel, type BrowserRequest } from "../BrowserPanel";

// Animation frames run when the test says so, so that what one frame sends can be counted.
let frames: Map<number, FrameRequestCallback>;
let nextFrame = 1;

function runFrames() {
  act(() => {
    for (let round = 0; round < 5 && frames.size > 0; round += 1) {
      const due = [...frames.values()];
      frames.clear();
      for (const callback of due) callback(0);
    }
  });
}

const PAGE_AREA = { left: 500, top: 90, width: 906, height: 600 };
const TABS_BUTTON = { left: 1300, top: 50 };

function layOut(windowWidth = 1400, windowHeight = 800) {
  Object.defineProperty(window, "innerWidth", { configurable: true, value: windowWidth });
  Object.defineProperty(window, "innerHeight", { configurable: true, value: windowHeight });
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    const box =
      this.dataset.testid === "browser-page-area"
        ? PAGE_AREA
        : this.getAttribute("aria-label") === "Tabs"
          ? { left: TABS_BUTTON.left, top: TABS_BUTTON.top, width: 50, height: 30 }
          : { left: 0, top: 0, width: 0, height: 0 };
    const { left, top, width, height } = box;
    return { x: left, y: top, left, top, width, height, right: left + width, bottom: top + height } as DOMRect;
  });
}

function request(url: string, n: number, title?: string): BrowserRequest {
  return title === undefined ? { url, n } : { url, title, n };
}

let shell: FakeShell;

function answerBrowserCommands() {
  for (const command of [
    "browser_create_tab",
    "browser_activate_tab",
    "browser_navigate_tab",
    "browser_back_tab",
    "browser_forward_tab",
    "browser_reload_tab",
    "browser_close_tab",
    "browser_close_all",
    "browser_show_tab_menu",
    "browser_hide_tab_menu",
    "browser_hide_all",
    "open_external",
  ])
    shell.handle(command, () => null);
}

function menuTitles(): string[] {
  const items = shell.argsOf("browser_show_tab_menu").at(-1)?.items as Array<{ title: string }>;
  return items.map((item) => item.title);
}

function commands() {
  return shell.calls.map((call) => call.cmd);
}

async function settle() {
  await act(async () => {
    await Promise.resolve();
    await Promise.resolve();
  });
}

function emit(event: string, payload: unknown) {
  act(() => shell.emit(event, payload));
}

function tabsButton() {
  return screen.getByRole("button", { name: "Tabs" });
}

beforeEach(() => {
  frames = new Map();
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => {
    const id = nextFrame++;
    frames.set(id, callback);
    return id;
  });
  vi.stubGlobal("cancelAnimationFrame", (id: number) => frames.delete(id));
  installFakeResizeObserver();
  layOut();
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("BrowserPanel in the desktop shell", () => {
  beforeEach(() => {
    shell = installFakeShell();
    answerBrowserCommands();
  });

  it("opens the request in its first tab once the page area has its size", async () => {
    render(<BrowserPanel request={request(" demo.example/a/ ", 1, " Demo ")} onClose={() => {}} />);
    expect(tabsButton().textContent).toBe("1/1");
    expect(screen.getByLabelText("Address bar — enter a URL")).toHaveProperty("value", "https://demo.example/a/");
    expect(shell.argsOf("browser_create_tab")).toEqual([]);
    runFrames();
    await settle();
    const rect = { x: 506, y: 90, width: 900, height: 600 };
    expect(shell.argsOf("browser_create_tab")).toEqual([{ id: "t1", url: "https://demo.example/a/", ...rect }]);
    expect(shell.argsOf("browser_activate_tab")).toContainEqual({ id: "t1", ...rect });
    expect(screen.getByText("900px")).toBeTruthy();
  });

  it("opens the default page without a request", () => {
    render(<BrowserPanel request={undefined} onClose={() => {}} />);
    runFrames();
    expect(shell.argsOf("browser_create_tab")[0]).toMatchObject({ id: "t1", url: "https://example.com/" });
  });

  it("finds the tab of a repeated request and opens another address in a new tab", async () => {
    const { rerender } = render(<BrowserPanel request={request("https://h.example/a", 1)} onClose={() => {}} />);
    runFrames();
    rerender(<BrowserPanel request={request("h.example/a/", 2, "Harbour")} onClose={() => {}} />);
    rerender(<BrowserPanel request={request("https://h.example/a#menu", 3)} onClose={() => {}} />);
    runFrames();
    expect(shell.argsOf("browser_create_tab")).toHaveLength(1);
    expect(tabsButton().textContent).toBe("1/1");

    rerender(<BrowserPanel request={request("https://h.example/a?q=1", 4)} onClose={() => {}} />);
    runFrames();
    await settle();
    expect(shell.argsOf("browser_create_tab").map((args) => args.id)).toEqual(["t1", "t2"]);
    expect(tabsButton().textContent).toBe("2/2");

    fireEvent.click(tabsButton());
    runFrames();
    expect(shell.argsOf("browser_show_tab_menu").at(-1)?.items).toEqual([
      { id: "t1", title: "Harbour", ordinal: 1, active: false },
      { id: "t2", title: "h.example", ordinal: 2, active: true },
    ]);
  });

  it("follows the tab's navigations, keeping a title that came with the request", async () => {
    render(<BrowserPanel request={request("https://h.example/", 1, "Demo")} onClose={() => {}} />);
    runFrames();
    await settle();
    emit("browser:navigated", { id: "t1", url: "https://www.other.example/page" });
    await settle();
    expect(screen.getByLabelText("Address bar — enter a URL")).toHaveProperty("value", "https://www.other.example/page");

    fireEvent.click(tabsButton());
    runFrames();
    expect(menuTitles()[0]).toBe("Demo");

    // A tab of its own takes the host of every new page.
    emit("browser:tab-menu", { action: "new", id: null });
    runFrames();
    emit("browser:navigated", { id: "t2", url: "https://www.third.example/" });
    fireEvent.click(tabsButton());
    runFrames();
    expect(menuTitles()[1]).toBe("third.example");
    // Typing in the field is not overwritten by a navigation.
    const field = screen.getByLabelText("Address bar — enter a URL");
    field.focus();
    fireEvent.change(field, { target: { value: "typing" } });
    emit("browser:navigated", { id: "t2", url: "https://fourth.example/" });
    expect(field).toHaveProperty("value", "typing");
  });

  it("drives the native menu: hover previews, choices select or close, dismiss hides it", async () => {
    const { rerender } = render(<BrowserPanel request={request("https://a.example/", 1)} onClose={() => {}} />);
    runFrames();
    rerender(<BrowserPanel request={request("https://b.example/", 2)} onClose={() => {}} />);
    runFrames();
    await settle();
    fireEvent.click(tabsButton());
    runFrames();
    expect(tabsButton().getAttribute("aria-expanded")).toBe("true");
    expect(shell.argsOf("browser_show_tab_menu").at(-1)).toMatchObject({ x: 1094, y: 86, width: 256, height: 125 });

    emit("browser:tab-menu", { action: "preview", id: "t1" });
    runFrames();
    expect(shell.argsOf("browser_activate_tab").at(-1)?.id).toBe("t1");
    expect(tabsButton().textContent).toBe("2/2");

    const before = shell.calls.length;
    emit("browser:tab-menu", { action: "select", id: "t9" });
    emit("browser:tab-menu", { action: "bogus", id: "t1" });
    runFrames();
    expect(shell.calls.length).toBe(before);

    emit("browser:tab-menu", { action: "close", id: "t2" });
    runFrames();
    expect(shell.argsOf("browser_close_tab")).toEqual([{ id: "t2" }]);
    expect(tabsButton().textContent).toBe("1/1");

    emit("browser:tab-menu", { action: "dismiss", id: null });
    runFrames();
    expect(commands()).toContain("browser_hide_tab_menu");
    expect(tabsButton().getAttribute("aria-expanded")).toBe("false");
    expect(shell.argsOf("browser_activate_tab").at(-1)?.id).toBe("t1");
  });

  it("makes the last remaining tab active when the active one closes, and closes with the last tab", async () => {
    const onClose = vi.fn();
    const { rerender } = render(<BrowserPanel request={request("https://a.example/", 1)} onClose={onClose} />);
    runFrames();
    await settle();
    rerender(<BrowserPanel request={request("https://b.example/", 2)} onClose={onClose} />);
    rerender(<BrowserPanel request={request("https://c.example/", 3)} onClose={onClose} />);
    emit("browser:tab-menu", { action: "select", id: "t2" });
    expect(tabsButton().textContent).toBe("2/3");
    emit("browser:tab-menu", { action: "close", id: "t2" });
    runFrames();
    expect(tabsButton().textContent).toBe("2/2");
    expect(screen.getByLabelText("Address bar — enter a URL")).toHaveProperty("value", "https://c.example/");

    emit("browser:tab-menu", { action: "close", id: "t1" });
    expect(onClose).not.toHaveBeenCalled();
    emit("browser:tab-menu", { action: "close", id: "t3" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("navigates the active tab to what is typed and closes every native tab when it goes", async () => {
    const { unmount } = render(<BrowserPanel request={request("https://a.example/", 1)} onClose={() => {}} />);
    runFrames();
    const field = screen.getByLabelText("Address bar — enter a URL");
    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.submit(field);
    expect(shell.argsOf("browser_navigate_tab")).toEqual([]);
    fireEvent.change(field, { target: { value: "harbour.example" } });
    fireEvent.submit(field);
    expect(shell.argsOf("browser_navigate_tab")).toEqual([{ id: "t1", url: "https://harbour.example" }]);
    expect(field).toHaveProperty("value", "https://harbour.example");

    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    fireEvent.click(screen.getByRole("button", { name: "Forward" }));
    fireEvent.click(screen.getByRole("button", { name: "Reload" }));
    fireEvent.click(screen.getByRole("button", { name: "Open in system browser" }));
    expect(commands()).toEqual(
      expect.arrayContaining(["browser_back_tab", "browser_forward_tab", "browser_reload_tab", "open_external"]),
    );
    expect(shell.argsOf("open_external")).toEqual([{ url: "https://harbour.example" }]);

    unmount();
    expect(commands().at(-1)).toBe("browser_close_all");
  });

  it("places the page at most once per frame however often the area changes", () => {
    render(<BrowserPanel request={request("https://a.example/", 1)} onClose={() => {}} />);
    runFrames();
    const area = screen.getByTestId("browser-page-area");
    const before = shell.argsOf("browser_activate_tab").length;
    for (let i = 0; i < 10; i += 1) resizeElement(area, 900 - i);
    for (let i = 0; i < 10; i += 1) window.dispatchEvent(new Event("resize"));
    runFrames();
    expect(shell.argsOf("browser_activate_tab").length - before).toBe(1);
  });

  it("centres a device-wide page and remembers the preset and the width", () => {
    render(<BrowserPanel request={request("https://a.example/", 1)} onClose={() => {}} />);
    runFrames();
    fireEvent.click(screen.getByRole("button", { name: "Mobile (390)" }));
    runFrames();
    expect(shell.argsOf("browser_activate_tab").at(-1)).toEqual({ id: "t1", x: 506 + 255, y: 90, width: 390, height: 600 });
    expect(screen.getByRole("button", { name: "Mobile (390)" }).getAttribute("aria-pressed")).toBe("true");
    expect(window.localStorage.getItem("orv:browser:device")).toBe("mobile");

    const handle = screen.getByRole("separator", { name: "Resize browser panel" });
    expect(handle.getAttribute("aria-valuenow")).toBe("770");
    fireEvent.keyDown(handle, { key: "ArrowLeft" });
    fireEvent.keyDown(handle, { key: "ArrowRight", shiftKey: true });
    fireEvent.keyDown(handle, { key: "Enter" });
    expect(handle.getAttribute("aria-valuenow")).toBe(String(770 + 16 - 64));
    expect(window.localStorage.getItem("orv:browser:width")).toBe("722");
    for (let press = 0; press < 5; press += 1) fireEvent.keyDown(handle, { key: "ArrowLeft", shiftKey: true });
    expect(handle.getAttribute("aria-valuenow")).toBe("1020");
  });

  it("follows a drag of its edge within the bounds taken when the drag began", () => {
    window.localStorage.setItem("orv:browser:width", "600");
    render(<BrowserPanel request={request("https://a.example/", 1)} onClose={() => {}} />);
    const handle = screen.getByRole("separator", { name: "Resize browser panel" });
    fireEvent.pointerDown(handle, { button: 0, pointerId: 1, clientX: 800 });
    expect(document.body.style.userSelect).toBe("none");
    fireEvent.pointerMove(handle, { pointerId: 1, clientX: 700 });
    expect(handle.getAttribute("aria-valuenow")).toBe("700");
    fireEvent.pointerMove(handle, { pointerId: 1, clientX: 1500 });
    expect(handle.getAttribute("aria-valuenow")).toBe("360");
    fireEvent.pointerUp(handle, { pointerId: 1 });
    expect(document.body.style.userSelect).toBe("");
  });
});

describe("BrowserPanel under a modal of the interface", () => {
  const RECT = { x: 506, y: 90, width: 900, height: 600 };

  beforeEach(() => {
    shell = installFakeShell();
    answerBrowserCommands();
  });

  /** The panel beside two dialogs the test opens and closes. */
  function withDialogs(first: boolean, second = false, url = "https://a.example/", n = 1) {
    return (
      <>
        <BrowserPanel request={request(url, n)} onClose={() => {}} />
        <ConfirmDialog open={first} title="First" message="" onConfirm={() => {}} onCancel={() => {}} />
        <ConfirmDialog open={second} title="Second" message="" onConfirm={() => {}} onCancel={() => {}} />
      </>
    );
  }

  async function shown() {
    const view = render(withDialogs(false));
    runFrames();
    await settle();
    return view;
  }

  function sentSince(mark: number) {
    return shell.calls.slice(mark).map((call) => call.cmd);
  }

  it("hides every tab as a dialog opens, before it paints, and shows the tab where it was when it closes", async () => {
    const { rerender } = await shown();
    expect(shell.argsOf("browser_activate_tab").at(-1)).toEqual({ id: "t1", ...RECT });

    let mark = shell.calls.length;
    rerender(withDialogs(true));
    expect(sentSince(mark)).toEqual(["browser_hide_all"]);

    // Nothing comes back while it is open, whatever the window does.
    mark = shell.calls.length;
    window.dispatchEvent(new Event("resize"));
    resizeElement(screen.getByTestId("browser-page-area"), 880);
    runFrames();
    await settle();
    expect(sentSince(mark)).not.toContain("browser_activate_tab");

    rerender(withDialogs(false));
    await settle();
    runFrames();
    expect(sentSince(mark)).toEqual(["browser_activate_tab"]);
    expect(shell.argsOf("browser_activate_tab").at(-1)).toEqual({ id: "t1", ...RECT });
  });

  it("keeps the tabs away while dialogs overlap, until the last one closes", async () => {
    const { rerender } = await shown();
    const mark = shell.calls.length;
    rerender(withDialogs(true));
    rerender(withDialogs(true, true));
    rerender(withDialogs(false, true));
    await settle();
    runFrames();
    expect(sentSince(mark)).toEqual(["browser_hide_all"]);

    rerender(withDialogs(false, false));
    await settle();
    runFrames();
    expect(sentSince(mark)).toEqual(["browser_hide_all", "browser_activate_tab"]);
  });

  it("makes a tab opened under a dialog hidden, and shows it when the dialog closes", async () => {
    const { rerender } = await shown();
    rerender(withDialogs(true));
    const mark = shell.calls.length;
    rerender(withDialogs(true, false, "https://b.example/", 2));
    runFrames();
    await settle();
    expect(sentSince(mark)).toEqual(["browser_create_tab"]);
    expect(shell.argsOf("browser_create_tab").at(-1)).toEqual({ id: "t2", url: "https://b.example/", ...RECT, width: 0, height: 0 });

    rerender(withDialogs(false, false, "https://b.example/", 2));
    await settle();
    runFrames();
    expect(shell.argsOf("browser_activate_tab").at(-1)).toEqual({ id: "t2", ...RECT });
  });

  it("closes the native menu under a dialog and shows it again after", async () => {
    const { rerender } = await shown();
    fireEvent.click(tabsButton());
    runFrames();
    expect(shell.argsOf("browser_show_tab_menu")).toHaveLength(1);

    rerender(withDialogs(true));
    emit("browser:tab-menu", { action: "new", id: null });
    runFrames();
    await settle();
    expect(shell.argsOf("browser_show_tab_menu")).toHaveLength(1);

    rerender(withDialogs(false));
    await settle();
    runFrames();
    // The new tab closed the menu; opening it again shows it.
    expect(shell.argsOf("browser_show_tab_menu")).toHaveLength(1);
    fireEvent.click(tabsButton());
    runFrames();
    expect(shell.argsOf("browser_show_tab_menu")).toHaveLength(2);

    rerender(withDialogs(true));
    rerender(withDialogs(false));
    await settle();
    runFrames();
    expect(shell.argsOf("browser_show_tab_menu")).toHaveLength(3);
    expect(shell.argsOf("browser_activate_tab").at(-1)?.id).toBe("t2");
  });

  it("hides again a show that lands after the dialog opened, and shows nothing before its hide has landed", async () => {
    const { rerender } = await shown();
    const late = deferred<null>();
    shell.handle("browser_activate_tab", () => late.promise);
    window.dispatchEvent(new Event("resize"));
    runFrames();
    rerender(withDialogs(true));
    await settle();
    expect(shell.argsOf("browser_hide_all")).toHaveLength(1);
    await act(async () => late.resolve(null));
    await settle();
    expect(shell.argsOf("browser_hide_all")).toHaveLength(2);

    const hide = deferred<null>();
    shell.handle("browser_hide_all", () => hide.promise);
    shell.handle("browser_activate_tab", () => null);
    rerender(withDialogs(false));
    rerender(withDialogs(true));
    const mark = shell.calls.length;
    rerender(withDialogs(false));
    await settle();
    runFrames();
    expect(sentSince(mark)).toEqual([]);
    await act(async () => hide.resolve(null));
    await settle();
    runFrames();
    expect(sentSince(mark)).toEqual(["browser_activate_tab"]);
  });
});

describe("BrowserPanel in a plain browser", () => {
  it("keeps its tabs with a menu of its own and sends nothing to a core", () => {
    const onClose = vi.fn();
    render(<BrowserPanel request={request("https://a.example/", 1)} onClose={onClose} />);
    runFrames();
    expect(screen.getByText(/Live pages render here inside the desktop app \(desktop, 900px\)\./)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Back" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("button", { name: "Open in system browser" })).toHaveProperty("disabled", false);

    fireEvent.click(tabsButton());
    fireEvent.click(screen.getByRole("button", { name: "New tab" }));
    expect(tabsButton().textContent).toBe("2/2");
    fireEvent.click(tabsButton());
    const menu = screen.getByRole("menu", { name: "Tabs" });
    expect(menu.textContent).toContain("a.example");
    expect(menu.textContent).toContain("New tab");
    fireEvent.click(screen.getByTestId("tab-menu-backdrop"));
    expect(screen.queryByRole("menu")).toBeNull();

    fireEvent.click(tabsButton());
    for (const close of screen.getAllByRole("button", { name: "Close tab" })) fireEvent.click(close);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
