// Yes-or-no choices of the window kept between starts in local storage (the
// list panel shown, the nested overview): each is on unless the user chose
// otherwise, and a store that cannot be read or written only loses the
// choice at the next start.

/** The choice stored under `key`: on unless it holds `offWord`. */
export function readSwitch(
  key: string,
  offWord: string,
  storage: Pick<Storage, 'getItem'> | null = safeStorage(),
): boolean {
  try {
    return storage?.getItem(key) !== offWord;
  } catch {
    return true;
  }
}

export function writeSwitch(
  key: string,
  on: boolean,
  words: { on: string; off: string },
  storage: Pick<Storage, 'setItem'> | null = safeStorage(),
): void {
  try {
    storage?.setItem(key, on ? words.on : words.off);
  } catch {
    // Lost at the next start, nothing else.
  }
}

function safeStorage(): Storage | null {
  try {
    return typeof localStorage !== 'undefined' ? localStorage : null;
  } catch {
    return null;
  }
}
