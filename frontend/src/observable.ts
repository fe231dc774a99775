// The one way the page's state tells its readers that it changed. Each part
// of the page store (the tree, the open folders, the steps, the scan session,
// the view) announces its own writes; views subscribe and read again what
// they show, so no writer has to know who shows what, and no view is asked
// to repaint by hand.

export class Announcer {
  private readonly listeners = new Set<() => void>();

  /** Calls `fn` after every change; returns the function that stops it. */
  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => {
      this.listeners.delete(fn);
    };
  }

  protected announce(): void {
    for (const fn of [...this.listeners]) fn();
  }
}

/**
 * A record whose every write of a new value announces itself. Keys in
 * `quiet` are bookkeeping nobody shows (a throttle's last time, a counter
 * for the log): writing them announces nothing, so a scan event that changes
 * nothing visible repaints nothing.
 */
export function observed<T extends object>(record: T, announce: () => void, quiet: readonly (keyof T)[] = []): T {
  const silent = new Set<PropertyKey>(quiet as readonly PropertyKey[]);
  return new Proxy(record, {
    set(target, key, value) {
      const was = (target as Record<PropertyKey, unknown>)[key];
      (target as Record<PropertyKey, unknown>)[key] = value;
      if (!Object.is(was, value) && !silent.has(key)) announce();
      return true;
    },
  });
}
