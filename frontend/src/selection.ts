// What the user points at and what the user picked, in one place for every
// view of the tree: the treemap and the sorted list show the same hovered and
// the same selected entry, whichever of them the user is using.
//
// Entries are named by their treemap ids ("d" + node index for folders, the
// parent's id + ":f:" + name for files, "__free__" and "__unscanned__"), which
// survive re-layouts and refreshed pages, so a selection stays on its entry
// while a scan goes on.
//
// Ownership: the scan controller keeps one Selection per window beside the
// open folders. Views write through select() and hover() and learn of every
// change through subscribe(); a write that changes nothing notifies no one, so
// a view may write back what it was just told without a loop.

export type SelectionChange = 'select' | 'hover';

export class Selection {
  private selected: string | null = null;
  private hovered: string | null = null;
  private readonly listeners = new Set<(what: SelectionChange) => void>();

  get selectedId(): string | null {
    return this.selected;
  }

  get hoverId(): string | null {
    return this.hovered;
  }

  /** Returns whether the selection changed. */
  select(id: string | null): boolean {
    if (id === this.selected) return false;
    this.selected = id;
    this.notify('select');
    return true;
  }

  /** Returns whether the hovered entry changed. */
  hover(id: string | null): boolean {
    if (id === this.hovered) return false;
    this.hovered = id;
    this.notify('hover');
    return true;
  }

  /** Forgets both: a new tree's ids name other entries. */
  clear(): void {
    this.select(null);
    this.hover(null);
  }

  subscribe(fn: (what: SelectionChange) => void): () => void {
    this.listeners.add(fn);
    return () => {
      this.listeners.delete(fn);
    };
  }

  private notify(what: SelectionChange): void {
    for (const fn of [...this.listeners]) fn(what);
  }
}
