// jsdom lays nothing out, so tests set element widths by hand through this stand-in.

type Callback = (entries: Array<{ target: Element; contentRect: { width: number; height: number } }>) => void;

const observed = new Map<Element, Set<FakeResizeObserver>>();

class FakeResizeObserver {
  private readonly targets = new Set<Element>();
  constructor(private readonly callback: Callback) {}

  observe(target: Element) {
    this.targets.add(target);
    const set = observed.get(target) ?? new Set<FakeResizeObserver>();
    set.add(this);
    observed.set(target, set);
  }

  unobserve(target: Element) {
    this.targets.delete(target);
    observed.get(target)?.delete(this);
  }

  disconnect() {
    for (const target of [...this.targets]) this.unobserve(target);
  }

  notify(target: Element, width: number) {
    this.callback([{ target, contentRect: { width, height: 0 } }]);
  }
}

export function installFakeResizeObserver(): void {
  observed.clear();
  globalThis.ResizeObserver = FakeResizeObserver as unknown as typeof ResizeObserver;
}

/** Reports a new inner width of the element to everything that watches it. */
export function resizeElement(target: Element, width: number): void {
  for (const observer of [...(observed.get(target) ?? [])]) observer.notify(target, width);
}

export function watcherCount(target: Element): number {
  return observed.get(target)?.size ?? 0;
}
