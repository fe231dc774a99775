// The advice signs of the tooltip's rule line, drawn as inline SVG: as emoji
// (✅, 🛑) they needed a colour emoji font, which a stock Linux desktop may not
// have, and showed an empty box instead. Outlined in currentColor, they take
// the rule line's green or red in both themes.

const svg = (body: string) =>
  '<svg class="rule-sign" viewBox="0 0 16 16" width="13" height="13" aria-hidden="true" focusable="false">' +
  body +
  '</svg>';

/** A ticked circle: usually safe to clean. */
export const CLEAN_SIGN = svg(
  '<circle cx="8" cy="8" r="6.6" fill="none" stroke="currentColor" stroke-width="1.5"/>' +
    '<path d="M5 8.3l2.1 2.1L11.2 6" fill="none" stroke="currentColor" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round"/>',
);

/** A barred octagon, the stop sign's shape: keep. */
export const KEEP_SIGN = svg(
  '<path d="M5.3 1.5h5.4l3.8 3.8v5.4l-3.8 3.8H5.3l-3.8-3.8V5.3z" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linejoin="round"/>' +
    '<path d="M5 8h6" fill="none" stroke="currentColor" stroke-width="1.9" stroke-linecap="round"/>',
);
