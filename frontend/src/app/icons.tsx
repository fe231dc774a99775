// The toolbar's glyphs, drawn rather than typed: symbols such as ⏸, ▶ or ⌂
// come from whatever font has them, and a stock Linux desktop often has none,
// which leaves an empty box. Each icon is a 16 × 16 drawing in currentColor,
// so it follows the button's text colour in both themes and when toggled on;
// the button around it carries the accessible name.

import type { ComponentChildren, JSX } from 'preact';

function Icon({ children, size = 14 }: { children: ComponentChildren; size?: number }): JSX.Element {
  return (
    <svg class="icon" viewBox="0 0 16 16" width={size} height={size} aria-hidden="true" focusable="false">
      {children}
    </svg>
  );
}

/** Strokes share one weight and round ends so the set reads as one family. */
const LINE = {
  fill: 'none',
  stroke: 'currentColor',
  'stroke-width': 1.6,
  'stroke-linecap': 'round',
  'stroke-linejoin': 'round',
} as const;

export function PauseIcon(): JSX.Element {
  return (
    <Icon size={12}>
      <rect x="3.5" y="2.5" width="3" height="11" rx="0.8" fill="currentColor" />
      <rect x="9.5" y="2.5" width="3" height="11" rx="0.8" fill="currentColor" />
    </Icon>
  );
}

export function ResumeIcon(): JSX.Element {
  return (
    <Icon size={12}>
      <path
        d="M4.5 2.9v10.2a.7.7 0 0 0 1.06.6l8.1-5.1a.7.7 0 0 0 0-1.2l-8.1-5.1a.7.7 0 0 0-1.06.6z"
        fill="currentColor"
      />
    </Icon>
  );
}

export function BackIcon(): JSX.Element {
  return (
    <Icon>
      <path d="M13 8H3.5M7.5 3.5L3 8l4.5 4.5" {...LINE} />
    </Icon>
  );
}

export function ForwardIcon(): JSX.Element {
  return (
    <Icon>
      <path d="M3 8h9.5M8.5 3.5L13 8l-4.5 4.5" {...LINE} />
    </Icon>
  );
}

export function UpIcon(): JSX.Element {
  return (
    <Icon>
      <path d="M8 13V3.5M3.5 7.5L8 3l4.5 4.5" {...LINE} />
    </Icon>
  );
}

export function RootIcon(): JSX.Element {
  return (
    <Icon>
      <path d="M2.5 7.6L8 2.8l5.5 4.8M4 6.4v6.6h3V9.8h2V13h3V6.4" {...LINE} />
    </Icon>
  );
}

/** A magnifying glass: find by name in the whole scan. */
export function FindIcon(): JSX.Element {
  return (
    <Icon>
      <circle cx="6.8" cy="6.8" r="4.3" {...LINE} />
      <path d="M10 10l3.8 3.8" {...LINE} />
    </Icon>
  );
}

/** A cross: close a panel. */
export function CloseIcon(): JSX.Element {
  return (
    <Icon size={12}>
      <path d="M4 4l8 8M12 4l-8 8" {...LINE} />
    </Icon>
  );
}
