// How a Preact view reads the page store: it selects what it shows, and
// re-renders when, after a change the store announces, the selection differs
// from the one it showed. Selections of several values compare item by item.

import { useLayoutEffect, useReducer, useRef, useState } from 'preact/hooks';
import type { RefObject } from 'preact';
import type { PageStore } from './pageStore';

function same(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
  return a.every((v, i) => Object.is(v, b[i]));
}

export function useStore<T>(page: PageStore, select: (page: PageStore) => T): T {
  const [, repaint] = useReducer((n: number) => n + 1, 0);
  const value = select(page);
  const shown = useRef(value);
  const selector = useRef(select);
  shown.current = value;
  selector.current = select;
  // Subscribed as the view is put in the document, not after the next frame:
  // a view mounted by a change (a menu that opens) must see the change after it.
  useLayoutEffect(() => {
    const check = () => {
      const next = selector.current(page);
      if (!same(next, shown.current)) {
        shown.current = next;
        repaint(0);
      }
    };
    const off = page.subscribe(check);
    // A change between the render and the subscription would otherwise be missed.
    check();
    return off;
  }, [page]);
  return value;
}

/** The height of a scrolled element, followed as the window resizes: how many rows a view draws. */
export function useViewHeight(ref: RefObject<HTMLElement>): number {
  const [height, setHeight] = useState(0);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return undefined;
    setHeight(el.clientHeight);
    if (typeof ResizeObserver === 'undefined') return undefined;
    const ro = new ResizeObserver(() => setHeight(el.clientHeight));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  return height;
}
