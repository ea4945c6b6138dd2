import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { Button } from "../Button";

const BASE =
  "inline-flex items-center justify-center gap-1.5 rounded-lg font-medium transition active:scale-[0.98] disabled:pointer-events-none disabled:opacity-50";

describe("Button", () => {
  it.each([
    ["primary", "md", "bg-emerald-500 text-black hover:bg-emerald-400 h-9 px-4 text-sm"],
    ["secondary", "sm", "bg-white/5 text-ck-text ring-1 ring-white/10 hover:bg-white/10 h-8 px-3 text-xs"],
    ["ghost", "md", "bg-transparent text-ck-secondary hover:bg-white/5 hover:text-ck-text h-9 px-4 text-sm"],
    ["danger", "sm", "bg-rose-500/90 text-white hover:bg-rose-500 h-8 px-3 text-xs"],
  ] as const)("%s %s orders base, variant, size and caller classes", (variant, size, classes) => {
    render(
      <Button variant={variant} size={size} className="!bg-violet-500/10">
        Go
      </Button>,
    );
    expect(screen.getByRole("button").className).toBe(`${BASE} ${classes} !bg-violet-500/10`);
  });

  it("does not submit an enclosing form unless asked to", () => {
    const onSubmit = vi.fn((event: { preventDefault: () => void }) => event.preventDefault());
    render(
      <form onSubmit={onSubmit}>
        <Button>Plain</Button>
        <Button type="submit">Send</Button>
      </form>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Plain" }));
    expect(onSubmit).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Plain" }).getAttribute("type")).toBe("button");
    fireEvent.click(screen.getByRole("button", { name: "Send" }));
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });

  it("passes other attributes on and ignores clicks while disabled", () => {
    const onClick = vi.fn();
    render(
      <Button onClick={onClick} disabled title="Not yet" aria-pressed="true">
        Go
      </Button>,
    );
    const button = screen.getByRole("button");
    expect(button.getAttribute("title")).toBe("Not yet");
    expect(button.getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
  });
});
