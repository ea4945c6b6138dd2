import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DiscoveryResult } from "../../lib/types";
import { deferred } from "../../testing/deferred";
import { engineCalls, handleEngine, type EngineReply } from "../../testing/fake-engine";
import { installFakeShell, type FakeShell } from "../../testing/fake-shell";
import { DiscoverScreen } from "../DiscoverScreen";

let shell: FakeShell;

function found(type: string, rows: Array<[string, string]>, extra: Partial<DiscoveryResult> = {}): DiscoveryResult {
  return {
    ok: true,
    provider: "osm",
    saved: rows.filter(([, status]) => status === "saved").length,
    skipped: rows.filter(([, status]) => status !== "saved").length,
    discovered: rows.length,
    area: { city: "Kettlebridge" },
    rows: rows.map(([name, status]) => ({ id: `p-${name}`, name, city: "Kettlebridge", industry: type, leadType: "no_website", status })),
    ...extra,
  };
}

function renderScreen(replies: Record<string, EngineReply> = {}) {
  handleEngine(shell, {
    "location-suggestions": () => ({ suggestions: [] }),
    "quick-check": () => ({ ok: true, message: "Site loads." }),
    ...replies,
  });
  const handlers = { onReload: vi.fn(), onOpenProspect: vi.fn(), onBuild: vi.fn(), onOpenUrl: vi.fn(), onOpenExternalUrl: vi.fn() };
  render(<DiscoverScreen {...handlers} />);
  return handlers;
}

const areaInput = () => screen.getByRole("combobox", { name: "Area" });
const typeInput = () => screen.getByRole("combobox", { name: "Business types" });
const chips = (label: string) =>
  screen.getAllByRole("button", { name: /^Remove / }).map((button) => button.getAttribute("aria-label")!.slice("Remove ".length)).filter((chip) => label === "" || chip.includes(label));

afterEach(() => vi.useRealTimers());

beforeEach(() => {
  shell = installFakeShell();
  shell.handle("provider_key_present", () => false);
});

describe("area box", () => {
  it("turns Leeds;York into the area Leeds, United Kingdom and leaves York in the input", () => {
    renderScreen();
    fireEvent.change(areaInput(), { target: { value: "Leeds;York" } });
    expect(chips("Leeds")).toEqual(["Leeds, United Kingdom"]);
    expect((areaInput() as HTMLInputElement).value).toBe("York");
  });

  it("answers a one-character input from the presets without asking the engine", async () => {
    vi.useFakeTimers();
    renderScreen();
    fireEvent.focus(areaInput());
    fireEvent.change(areaInput(), { target: { value: "Y" } });
    await act(async () => vi.advanceTimersByTime(500));
    expect(engineCalls(shell, "location-suggestions")).toEqual([]);
    expect(within(screen.getByRole("listbox", { name: "Area suggestions" })).getAllByRole("option").length).toBeGreaterThan(0);
  });

  it("asks once after a pause, sends GLOBAL without qualifying, and shows only the newest answer", async () => {
    vi.useFakeTimers();
    const answers: Record<string, ReturnType<typeof deferred<unknown>>> = { Kett: deferred(), Kettle: deferred() };
    renderScreen({ "location-suggestions": (args) => answers[args[1].slice("--query=".length)].promise });
    fireEvent.click(screen.getByRole("button", { name: "United Kingdom" }));
    fireEvent.change(screen.getByLabelText("Search country"), { target: { value: "global" } });
    fireEvent.click(screen.getByRole("option", { name: /Global \/ unrestricted/ }));
    fireEvent.focus(areaInput());
    fireEvent.change(areaInput(), { target: { value: "Kett" } });
    await act(async () => vi.advanceTimersByTime(180));
    fireEvent.change(areaInput(), { target: { value: "Kettle" } });
    await act(async () => vi.advanceTimersByTime(100));
    fireEvent.change(areaInput(), { target: { value: "Kettle " } });
    await act(async () => vi.advanceTimersByTime(180));
    const calls = engineCalls(shell, "location-suggestions");
    expect(calls.map((args) => [args[1], args[2]])).toEqual([
      ["--query=Kett", "--country-code=GLOBAL"],
      ["--query=Kettle", "--country-code=GLOBAL"],
    ]);
    await act(async () => answers.Kettle.resolve({ suggestions: [{ mainText: "Kettlebridge", source: "osm", countryCode: "GB" }] }));
    await act(async () => answers.Kett.resolve({ suggestions: [{ mainText: "Kettering", source: "osm" }] }));
    const options = within(screen.getByRole("listbox", { name: "Area suggestions" })).getAllByRole("option");
    expect(options.map((option) => option.textContent)).toEqual(["KettlebridgeUnited Kingdom"]);
    fireEvent.keyDown(areaInput(), { key: "ArrowDown" });
    fireEvent.keyDown(areaInput(), { key: "Enter" });
    expect(chips("Kettle")).toEqual(["Kettlebridge"]);
  });

  // Bradford is chosen at start and so hidden from the list; the towns after it must still be picked.
  const areaOption = (place: string) => {
    const options = within(screen.getByRole("listbox", { name: "Area suggestions" })).getAllByRole("option");
    const index = options.findIndex((option) => option.firstChild?.textContent === place);
    return { option: options[index], index };
  };
  it.each([
    ["a click", (place: string) => fireEvent.mouseDown(areaOption(place).option)],
    [
      "Enter on the highlight",
      (place: string) => {
        // Up from no highlight goes to the last option, and York is near the end.
        const { index } = areaOption(place);
        const count = within(screen.getByRole("listbox", { name: "Area suggestions" })).getAllByRole("option").length;
        for (let step = index; step < count; step += 1) fireEvent.keyDown(areaInput(), { key: "ArrowUp" });
        expect(areaOption(place).option.getAttribute("aria-selected")).toBe("true");
        fireEvent.keyDown(areaInput(), { key: "Enter" });
      },
    ],
  ])("adds a suggestion listed after the hidden chosen area by %s", (_how, pick) => {
    renderScreen();
    fireEvent.focus(areaInput());
    expect(areaOption("Bradford").index).toBe(-1);
    expect(areaOption("Aldershot").index).toBeLessThan(areaOption("York").index);
    pick("York");
    expect(chips("United Kingdom")).toEqual(["Bradford, United Kingdom", "York, United Kingdom"]);
    expect((areaInput() as HTMLInputElement).value).toBe("");
  });

  it("still commits typed text on leaving when nothing else took it", async () => {
    vi.useFakeTimers();
    renderScreen();
    fireEvent.focus(areaInput());
    fireEvent.change(areaInput(), { target: { value: "Brook" } });
    fireEvent.blur(areaInput());
    await act(async () => vi.advanceTimersByTime(200));
    expect(chips("United Kingdom")).toEqual(["Bradford, United Kingdom", "Brook, United Kingdom"]);
  });

  it("adds only the group when text was typed and a group clicked before the leave commit", async () => {
    vi.useFakeTimers();
    renderScreen();
    fireEvent.focus(areaInput());
    fireEvent.change(areaInput(), { target: { value: "Brook" } });
    fireEvent.blur(areaInput());
    fireEvent.click(screen.getByRole("button", { name: "North growth" }));
    await act(async () => vi.advanceTimersByTime(200));
    expect(chips("United Kingdom")).toEqual([
      "Manchester, United Kingdom",
      "Sheffield, United Kingdom",
      "York, United Kingdom",
      "Leeds, United Kingdom",
      "Bradford, United Kingdom",
    ]);
  });

  it("adds nothing from the old country when text was typed and the country changed before the leave commit", async () => {
    vi.useFakeTimers();
    renderScreen();
    fireEvent.focus(areaInput());
    fireEvent.change(areaInput(), { target: { value: "Brook" } });
    fireEvent.blur(areaInput());
    fireEvent.click(screen.getByRole("button", { name: "United Kingdom" }));
    fireEvent.change(screen.getByLabelText("Search country"), { target: { value: "ireland" } });
    fireEvent.click(screen.getByRole("option", { name: /^Ireland/ }));
    await act(async () => vi.advanceTimersByTime(200));
    const areas = screen.getAllByRole("button", { name: /^Remove / }).map((button) => button.getAttribute("aria-label"));
    expect(areas.filter((name) => /Brook|United Kingdom/.test(name!))).toEqual([]);
    expect(areas.length).toBeGreaterThan(1); // the new country's first place and the business type
  });

  it("removes the last area with Backspace in an empty input", () => {
    renderScreen();
    fireEvent.keyDown(areaInput(), { key: "Backspace" });
    expect(screen.queryByRole("button", { name: "Remove Bradford, United Kingdom" })).toBeNull();
    expect(screen.getByRole("button", { name: /Discover prospects/ })).toHaveProperty("disabled", true);
  });

  it("replaces the areas with an area group", () => {
    renderScreen();
    fireEvent.click(screen.getByRole("button", { name: "Bradford edge" }));
    expect(chips("")).toEqual([
      "Bradford, United Kingdom",
      "Shipley, United Kingdom",
      "Bingley, United Kingdom",
      "Keighley, United Kingdom",
      "Pudsey, United Kingdom",
      "barbers",
    ]);
  });
});

describe("a run", () => {
  it("submits with Enter in an empty input, once per business type, with an empty radius for OSM", async () => {
    const handlers = renderScreen({ discover: (args) => found(args[3].slice("--industry=".length), [["Oak Barbers", "saved"]]) });
    fireEvent.click(screen.getByRole("button", { name: "cafes" }));
    fireEvent.change(screen.getByRole("spinbutton", { name: "Search limit" }), { target: { value: "80" } });
    const form = areaInput().closest("form")!;
    await act(async () => {
      fireEvent.keyDown(areaInput(), { key: "Enter" });
      fireEvent.submit(form);
    });
    await waitFor(() => expect(handlers.onReload).toHaveBeenCalledTimes(2));
    expect(engineCalls(shell, "discover")).toEqual(
      ["barbers", "cafes"].map((type) => [
        "discover",
        "--location=Bradford, United Kingdom",
        "--locations=Bradford, United Kingdom",
        `--industry=${type}`,
        "--limit",
        "50",
        "--provider=osm",
        "--radius-km=",
        "--google-strategy=smart",
      ]),
    );
    expect((screen.getByRole("spinbutton", { name: "Search limit" }) as HTMLInputElement).value).toBe("50");
    expect(screen.getByText("2 new · 0 already known · 2 found · Kettlebridge")).toBeTruthy();
    expect(engineCalls(shell, "quick-check")).toEqual([["quick-check", "--id", "p-Oak Barbers"]]);
    expect(await screen.findByText("Site loads.")).toBeTruthy();
    expect(screen.getByText("barbers, cafes")).toBeTruthy();
  });

  it("keeps what the first type saved on screen when the second fails, and reloads the working set", async () => {
    const handlers = renderScreen({
      discover: (args) =>
        args[3] === "--industry=barbers"
          ? found("barbers", [["Oak Barbers", "saved"]])
          : { ok: false, error: "No such business type.", industries: [{ value: "cafes", label: "Cafes" }] },
    });
    fireEvent.change(typeInput(), { target: { value: "caffs" } });
    await act(async () => fireEvent.submit(areaInput().closest("form")!));
    expect(screen.getByRole("alert").textContent).toContain("caffs: No such business type.");
    expect(screen.getByText("Oak Barbers")).toBeTruthy();
    expect(handlers.onReload).toHaveBeenCalled();
    fireEvent.click(within(screen.getByRole("alert")).getByRole("button", { name: "Cafes" }));
    expect(chips("cafes")).toEqual(["cafes"]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("turns an emptied limit into 1", async () => {
    renderScreen({ discover: () => found("barbers", []) });
    fireEvent.change(screen.getByRole("spinbutton", { name: "Search limit" }), { target: { value: "" } });
    fireEvent.blur(screen.getByRole("spinbutton", { name: "Search limit" }));
    expect((screen.getByRole("spinbutton", { name: "Search limit" }) as HTMLInputElement).value).toBe("1");
    await act(async () => fireEvent.submit(areaInput().closest("form")!));
    expect(screen.getByText("No businesses returned. Try a wider area or another type.")).toBeTruthy();
  });

  it("asks for a Google key before a Google run and stops", async () => {
    renderScreen({ discover: () => found("barbers", []) });
    fireEvent.click(screen.getByRole("button", { name: "Google Places" }));
    expect(await screen.findByText("Key needed")).toBeTruthy();
    expect(screen.getByRole("button", { name: /Add Google key/ })).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("button", { name: /Open Google setup/ }));
    shell.handle("set_provider_key", () => null);
    fireEvent.change(screen.getByLabelText("Paste Google Places API key"), { target: { value: "  AIza-test  " } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save" })));
    expect(shell.argsOf("set_provider_key")).toEqual([{ provider: "google_places", key: "AIza-test" }]);
    expect(screen.getByRole("spinbutton", { name: "Radius km" })).toHaveProperty("disabled", false);
  });
});
