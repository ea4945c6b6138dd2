import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BuildsAtOnceSlider } from "../BuildsAtOnceSlider";
import { concurrencyTier, sliderFill } from "../concurrencyTiers";

function slider(): HTMLInputElement {
  return screen.getByRole("slider", { name: "Builds at once" }) as HTMLInputElement;
}

function tier(): string | null {
  return document.querySelector("[data-tier]")?.getAttribute("data-tier") ?? null;
}

/** The slider inside a screen that keeps the saved value, as Settings does. */
function Harness({ saved, save }: { saved: number; save: (value: number) => Promise<boolean> }) {
  const [value, setValue] = useState(saved);
  return (
    <BuildsAtOnceSlider
      value={value}
      max={20}
      onCommit={async (next) => {
        const ok = await save(next);
        if (ok) setValue(next);
        return ok;
      }}
    />
  );
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("builds-at-once tiers", () => {
  const SAFE = "Comfortable on almost any computer.";
  const BALANCED = "Great on 16GB+ computers — noticeable CPU and memory use while building.";
  const HEAVY = "Best on 32GB+ computers. Builds start competing for CPU, memory and disk.";
  const RISKY = "Can freeze weaker computers and trip AI rate limits — often slower overall than a lower number.";
  it.each<[number, string, string]>([
    [1, "Safe", SAFE],
    [4, "Safe", SAFE],
    [5, "Balanced", BALANCED],
    [8, "Balanced", BALANCED],
    [9, "Heavy", HEAVY],
    [16, "Heavy", HEAVY],
    [17, "Risky", RISKY],
    [100, "Risky", RISKY],
  ])("%i is %s: %s", (value, label, description) => {
    expect(concurrencyTier(value).label).toBe(label);
    expect(concurrencyTier(value).description).toBe(description);
  });

  it.each<[number, number, number]>([
    [1, 20, 0],
    [20, 20, 100],
    [3, 5, 50],
    [1, 1, 0],
  ])("fill of %i up to %i is %i %%", (value, upper, fill) => {
    expect(sliderFill(value, upper)).toBe(fill);
  });

  it("shows the tier, its description and the range for the value", () => {
    render(<BuildsAtOnceSlider value={17} max={20} onCommit={async () => true} />);
    expect(tier()).toBe("risky");
    expect(
      screen.getByText("Can freeze weaker computers and trip AI rate limits — often slower overall than a lower number."),
    ).toBeTruthy();
    expect(screen.getByText("Drag to set between 1 and 20. Changes apply to your next builds.")).toBeTruthy();
    expect(slider().style.getPropertyValue("--ck-range-accent")).toBe("#fb7185");
  });

  it("with a max of 1 runs from 1 to 1 with no fill", () => {
    render(<BuildsAtOnceSlider value={1} max={1} onCommit={async () => true} />);
    expect(slider().max).toBe("1");
    expect(slider().style.background).toContain("0%, rgba(255, 255, 255, 0.12) 0%");
  });
});

describe("builds-at-once commits", () => {
  it("two drags within 400 ms send one command, for the last value", async () => {
    const save = vi.fn(async () => true);
    render(<Harness saved={3} save={save} />);
    fireEvent.change(slider(), { target: { value: "5" } });
    await act(async () => vi.advanceTimersByTimeAsync(399));
    fireEvent.change(slider(), { target: { value: "9" } });
    await act(async () => vi.advanceTimersByTimeAsync(399));
    expect(save).not.toHaveBeenCalled();
    expect(tier()).toBe("heavy");

    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(save.mock.calls).toEqual([[9]]);
    await act(async () => vi.advanceTimersByTimeAsync(5000));
    expect(save).toHaveBeenCalledTimes(1);
  });

  it("a release sends at once, and the timer then sends nothing more", async () => {
    const save = vi.fn(async () => true);
    render(<Harness saved={3} save={save} />);
    fireEvent.change(slider(), { target: { value: "6" } });
    fireEvent.mouseUp(slider());
    expect(save.mock.calls).toEqual([[6]]);
    await act(async () => vi.advanceTimersByTimeAsync(5000));
    expect(save).toHaveBeenCalledTimes(1);
  });

  it("dragging and releasing back at the saved value sends nothing", async () => {
    const save = vi.fn(async () => true);
    render(<Harness saved={3} save={save} />);
    fireEvent.change(slider(), { target: { value: "7" } });
    fireEvent.change(slider(), { target: { value: "3" } });
    fireEvent.keyUp(slider());
    await act(async () => vi.advanceTimersByTimeAsync(5000));
    expect(save).not.toHaveBeenCalled();
  });

  it("a refused commit returns the slider to the saved value and shows the failure", async () => {
    function Refusing() {
      const [error, setError] = useState<string>();
      return (
        <BuildsAtOnceSlider
          value={3}
          max={20}
          error={error}
          onCommit={async () => {
            setError("settings file is read-only");
            return false;
          }}
        />
      );
    }
    render(<Refusing />);
    fireEvent.change(slider(), { target: { value: "12" } });
    await act(async () => {
      fireEvent.mouseUp(slider());
    });
    expect(screen.getByRole("alert").textContent).toBe("settings file is read-only");
    expect(slider().value).toBe("3");
    expect(tier()).toBe("safe");
  });
});
