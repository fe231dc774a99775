// Every entry has two sizes: the space it takes on disk (allocated blocks, what
// emptying it gives back) and its apparent size (the bytes a program reading
// it sees). The window shows one of them everywhere at once; this module holds
// which, the user's choices about scanning that live beside it, and the one
// function that picks a figure, so no view can show the other size by mistake.

/** "disk": allocated bytes; "bytes": apparent size. The same words the native side takes as `by`. */
export type SizeBy = 'disk' | 'bytes';

export const SIZE_BY_STORAGE_KEY = 'quarrow_sizes';
export const ONE_FS_STORAGE_KEY = 'quarrow_one_fs';

type Store = Pick<Storage, 'getItem' | 'setItem'>;

function pageStorage(): Store | null {
  try {
    return typeof localStorage !== 'undefined' ? localStorage : null;
  } catch {
    // Some webview configurations throw on mere access to localStorage.
    return null;
  }
}

function read(key: string, storage: Pick<Storage, 'getItem'> | null): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(key: string, value: string, storage: Pick<Storage, 'setItem'> | null): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // An unwritable store only loses the choice at the next start.
  }
}

/** The size shown: on disk unless the user chose the apparent size. */
export function readSizeBy(storage: Pick<Storage, 'getItem'> | null = pageStorage()): SizeBy {
  return read(SIZE_BY_STORAGE_KEY, storage) === 'bytes' ? 'bytes' : 'disk';
}

export function writeSizeBy(by: SizeBy, storage: Pick<Storage, 'setItem'> | null = pageStorage()): void {
  write(SIZE_BY_STORAGE_KEY, by, storage);
}

/** Whether scans stay on the file system of the folder scanned; on unless the user turned it off. */
export function readOneFileSystem(storage: Pick<Storage, 'getItem'> | null = pageStorage()): boolean {
  return read(ONE_FS_STORAGE_KEY, storage) !== 'off';
}

export function writeOneFileSystem(on: boolean, storage: Pick<Storage, 'setItem'> | null = pageStorage()): void {
  write(ONE_FS_STORAGE_KEY, on ? 'on' : 'off', storage);
}

/**
 * The figure of a row or page in the size shown: `s` is the apparent size,
 * `disk` the allocated one. A row without `disk` (the preview's sample tree)
 * has only the one figure, which then stands for both.
 */
export function sizeOf(x: { s?: number; disk?: number }, by: SizeBy): number {
  const v = by === 'disk' && typeof x.disk === 'number' ? x.disk : x.s;
  return typeof v === 'number' && v > 0 ? v : 0;
}

/** The figure of a folder of the page's tree in the size shown. */
export function nodeSize(n: { size: number; disk: number }, by: SizeBy): number {
  const v = by === 'disk' ? n.disk : n.size;
  return v > 0 ? v : 0;
}
