import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../../testing/deferred";
import { installFakeShell, type FakeShell } from "../../testing/fake-shell";
import { demo } from "../../testing/records";
import { DemoCard } from "../DemoCard";
import { forgetPreviews } from "../previewCache";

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
