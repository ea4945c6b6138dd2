import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../../testing/deferred";
import { installFakeShell, type FakeShell } from "../../testing/fake-shell";
import { demo } from "../../testing/records";
import {
  installFakeIntersectionObserver,
  observersOf,
  removeFakeIntersectionObserver,
  setNearScreen,
} from "../../testing/fake-intersection-observer";
import { DemoCard } from "../DemoCard";
import { PREVIEW_CACHE_LIMIT, forgetPreviews } from "../previewCache";

let shell: FakeShell;
const IMAGE = "data:image/png;base64,AAAA";

afterEach(() => vi.useRealTimers());

beforeEach(() => {
  forgetPreviews();
  shell = installFakeShell();
});

const withPreview = demo({ previewImagePath: "/sites/oak-barbers/images/preview.jpg" });

describe("DemoCard previews", () => {
  it("asks once per card until an answer is cached, then shows it at once", async () => {
    const answer = deferred<string>();
    shell.handle("demo_preview", () => answer.promise);
    const first = render(<DemoCard demo={withPreview} />);
    const second = render(<DemoCard demo={withPreview} />);
    expect(shell.argsOf("demo_preview")).toHaveLength(2);
    expect(shell.argsOf("demo_preview")[0]).toEqual({
      slug: "oak-barbers",
      staticPath: "/sites/oak-barbers",
      previewImagePath: "/sites/oak-barbers/images/preview.jpg",
    });
    await act(async () => answer.resolve(IMAGE));
    expect(within(first.container).getByAltText("Preview of the Oak Barbers website")).toHaveProperty("src", IMAGE);
    expect(within(second.container).getByAltText("Preview of the Oak Barbers website")).toBeTruthy();

    render(<DemoCard demo={withPreview} />);
    expect(screen.getAllByAltText("Preview of the Oak Barbers website")).toHaveLength(3);
    expect(shell.argsOf("demo_preview")).toHaveLength(2);
  });

  it("shows No preview without asking when the demo has no image", () => {
    render(<DemoCard demo={demo({ previewImagePath: null })} />);
    expect(screen.getByText("No preview")).toBeTruthy();
    expect(shell.argsOf("demo_preview")).toHaveLength(0);
  });

  it("asks again next time after a failed load", async () => {
    shell.handle("demo_preview", () => {
      throw "preview server is not running";
    });
    const { unmount } = render(<DemoCard demo={withPreview} />);
    await waitFor(() => expect(shell.argsOf("demo_preview")).toHaveLength(1));
    expect(screen.getByText("No preview")).toBeTruthy();
    unmount();
    shell.handle("demo_preview", () => IMAGE);
    render(<DemoCard demo={withPreview} />);
    expect(await screen.findByAltText("Preview of the Oak Barbers website")).toBeTruthy();
    expect(shell.argsOf("demo_preview")).toHaveLength(2);
  });

  it("lets only the card still showing that demo take the answer", async () => {
    const late = deferred<string>();
    shell.handle("demo_preview", (args) => (args.slug === "oak-barbers" ? late.promise : null));
    const { rerender } = render(<DemoCard demo={withPreview} />);
    rerender(<DemoCard demo={demo({ id: "d2", slug: "hair-co", name: "Hair Co", previewImagePath: "/p.jpg" })} />);
    await act(async () => late.resolve(IMAGE));
    expect(screen.queryByRole("img")).toBeNull();
    expect(screen.getByText("No preview")).toBeTruthy();
  });
});

describe("DemoCard previews near the screen", () => {
  beforeEach(installFakeIntersectionObserver);
  afterEach(removeFakeIntersectionObserver);

  const card = (container: HTMLElement) => container.querySelector("article")!;

  it("asks for the picture only once the card comes near, and lets it go when the card leaves", async () => {
    shell.handle("demo_preview", () => IMAGE);
    const { container } = render(
      <div style={{ overflowY: "auto" }} data-testid="area">
        <DemoCard demo={withPreview} />
      </div>,
    );
    const [observer] = observersOf(card(container));
    expect(observer.root).toBe(screen.getByTestId("area"));
    expect(observer.rootMargin).toBe("100% 0px");
    // Away from the screen the card is only its space.
    expect(shell.argsOf("demo_preview")).toHaveLength(0);
    expect(screen.queryByRole("button")).toBeNull();

    act(() => setNearScreen(card(container), true));
    expect(await screen.findByAltText("Preview of the Oak Barbers website")).toBeTruthy();
    act(() => setNearScreen(card(container), false));
    expect(screen.queryByRole("img")).toBeNull();
    expect(screen.getByRole("button", { name: /Deploy/ })).toBeTruthy();
    // Back again: the picture comes from the cache.
    act(() => setNearScreen(card(container), true));
    expect(screen.getByAltText("Preview of the Oak Barbers website")).toBeTruthy();
    expect(shell.argsOf("demo_preview")).toHaveLength(1);
  });

  it("keeps only the last pictures asked for, and asks again for an older one", async () => {
    shell.handle("demo_preview", (args) => `data:image/png;base64,${String(args.slug)}`);
    const demos = Array.from({ length: PREVIEW_CACHE_LIMIT + 1 }, (_, i) =>
      demo({ id: `d${i}`, slug: `site-${i}`, name: `Site ${i}`, previewImagePath: `/sites/site-${i}/preview.jpg` }),
    );
    const first = render(<DemoCard demo={demos[0]} />);
    act(() => setNearScreen(card(first.container), true));
    expect(await screen.findByAltText("Preview of the Site 0 website")).toBeTruthy();
    first.unmount();
    for (const later of demos.slice(1)) {
      const { container, unmount } = render(<DemoCard demo={later} />);
      act(() => setNearScreen(card(container), true));
      expect(await screen.findByAltText(`Preview of the ${later.name} website`)).toBeTruthy();
      unmount();
    }
    expect(shell.argsOf("demo_preview")).toHaveLength(PREVIEW_CACHE_LIMIT + 1);
    const again = render(<DemoCard demo={demos[0]} />);
    act(() => setNearScreen(card(again.container), true));
    expect(await screen.findByAltText("Preview of the Site 0 website")).toBeTruthy();
    expect(shell.argsOf("demo_preview")).toHaveLength(PREVIEW_CACHE_LIMIT + 2);
    // The newest one is still kept.
    again.unmount();
    const last = demos[PREVIEW_CACHE_LIMIT];
    const kept = render(<DemoCard demo={last} />);
    act(() => setNearScreen(card(kept.container), true));
    expect(screen.getByAltText(`Preview of the ${last.name} website`)).toBeTruthy();
    expect(shell.argsOf("demo_preview")).toHaveLength(PREVIEW_CACHE_LIMIT + 2);
  });

  it("keeps a link it published while it was away from the screen", async () => {
    shell.handle("engine_cloud", () => JSON.stringify({ url: "https://oak-barbers.zandrel.site" }));
    const { container } = render(<DemoCard demo={demo()} />);
    act(() => setNearScreen(card(container), true));
    fireEvent.click(screen.getByRole("button", { name: /Deploy/ }));
    await act(async () => fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Deploy" })));
    act(() => setNearScreen(card(container), false));
    act(() => setNearScreen(card(container), true));
    expect(screen.getByText("oak-barbers.zandrel.site")).toBeTruthy();
  });

  it("stops watching a card that is gone", () => {
    const { container, unmount } = render(<DemoCard demo={withPreview} />);
    const article = card(container);
    expect(observersOf(article)).toHaveLength(1);
    unmount();
    expect(observersOf(article)).toHaveLength(0);
  });
});

describe("DemoCard publishing", () => {
  it("publishes after confirmation and shows the live link", async () => {
    shell.handle("engine_cloud", () => JSON.stringify({ url: "https://oak-barbers.zandrel.site" }));
    render(<DemoCard demo={demo()} />);
    fireEvent.click(screen.getByRole("button", { name: /Deploy/ }));
    expect(screen.getByText("Publish this site?")).toBeTruthy();
    await act(async () => fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Deploy" })));
    expect(shell.argsOf("engine_cloud")).toEqual([{ args: ["deploy-demo", "--slug", "oak-barbers"] }]);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("oak-barbers.zandrel.site")).toBeTruthy();
  });

  const failures: Array<[string, () => unknown, string]> = [
    ["the engine's text, raw", () => { throw "Sign in to publish demos.\n"; }, "Sign in to publish demos."],
    ["a fallback for an empty failure", () => { throw ""; }, "Publishing failed."],
    ["a reply without a link", () => "{}", "Publishing failed: the cloud sent back no shareable link."],
  ];
  it.each(failures)("a failed publish shows %s", async (_name, answer, text) => {
    shell.handle("engine_cloud", answer);
    render(<DemoCard demo={demo()} />);
    fireEvent.click(screen.getByRole("button", { name: /Deploy/ }));
    await act(async () => fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Deploy" })));
    expect(screen.getByRole("alert").textContent?.trim()).toBe(text);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.queryByText("Live")).toBeNull();
  });

  it("asks before publishing a live demo again", async () => {
    shell.handle("engine_cloud", () => JSON.stringify({ url: "https://oak-2.zandrel.site" }));
    render(<DemoCard demo={demo({ deployedUrl: "https://oak.zandrel.site" })} />);
    fireEvent.click(screen.getByRole("button", { name: "Redeploy" }));
    expect(shell.argsOf("engine_cloud")).toHaveLength(0);
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("Publish the latest build?")).toBeTruthy();
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Redeploy" })));
    expect(shell.argsOf("engine_cloud")).toHaveLength(1);
    expect(screen.getByText("oak-2.zandrel.site")).toBeTruthy();
  });

  it("copies the link and says so for a while", async () => {
    vi.useFakeTimers();
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    render(<DemoCard demo={demo({ deployedUrl: "https://oak.zandrel.site" })} />);
    await act(async () => fireEvent.click(screen.getByTitle("Copy link")));
    expect(writeText).toHaveBeenCalledWith("https://oak.zandrel.site");
    expect(screen.getByText("Copied!")).toBeTruthy();
    act(() => vi.advanceTimersByTime(1500));
    expect(screen.queryByText("Copied!")).toBeNull();
  });

  it("explains a failed copy", async () => {
    Object.defineProperty(navigator, "clipboard", { value: { writeText: () => Promise.reject(new Error("denied")) }, configurable: true });
    render(<DemoCard demo={demo({ deployedUrl: "https://oak.zandrel.site" })} />);
    await act(async () => fireEvent.click(screen.getByTitle("Copy link")));
    expect(screen.getByRole("alert").textContent).toBe("Couldn't copy the link — open it and copy it from the address bar.");
  });
});
