// jsdom lays nothing out, so tests move elements on and off screen by hand through this stand-in.

type Callback = (entries: Array<{ target: Element; isIntersecting: boolean }>) => void;

const observers = new Set<FakeIntersectionObserver>();

export class FakeIntersectionObserver {
  readonly targets = new Set<Element>();
  readonly root: Element | null;
  readonly rootMargin: string;

  constructor(
    readonly callback: Callback,
    options: { root?: Element | null; rootMargin?: string } = {},
  ) {
    this.root = options.root ?? null;
    this.rootMargin = options.rootMargin ?? "0px";
    observers.add(this);
  }

  observe(target: Element) {
    this.targets.add(target);
  }

  unobserve(target: Element) {
    this.targets.delete(target);
  }

  disconnect() {
    this.targets.clear();
    observers.delete(this);
  }
}

export function installFakeIntersectionObserver(): void {
  observers.clear();
  globalThis.IntersectionObserver = FakeIntersectionObserver as unknown as typeof IntersectionObserver;
}

export function removeFakeIntersectionObserver(): void {
  observers.clear();
  delete (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver;
}

/** Reports the element as near the screen, or away from it, to everything that watches it. */
export function setNearScreen(target: Element, near: boolean): void {
  for (const observer of [...observers]) {
    if (observer.targets.has(target)) observer.callback([{ target, isIntersecting: near }]);
  }
}

export function observersOf(target: Element): FakeIntersectionObserver[] {
  return [...observers].filter((observer) => observer.targets.has(target));
}
