// Hover tooltip fragments. Names, paths and rule texts come from the disk and
// from the user's rules.json, so every one of them is escaped before it becomes
// markup.

import { fileCountText, formatSize, t } from '../i18n';
import { ruleText } from '../rules';
import type { Band, DisplayItem } from './layout';
import { CLEAN_SIGN, KEEP_SIGN } from './signs';
import { changeTip } from '../compare';

/** Distance of the tooltip box from the pointer, in CSS pixels. */
const TIP_OFFSET = 14;

/** Escapes the three characters that can open markup in element content; nothing else. */
export function escapeHtml(text: string): string {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

/**
 * The class of a rule line. The tint knows two verdicts: "green" is advice to
 * clean up and every other state, user rules' free text included, is advice to
 * keep (colors.ts tints it red), so the line says the same. Only these two
 * fixed classes ever reach the attribute.
 */
export function ruleClass(state: string): string {
  return state === 'green' ? 'rule-green' : 'rule-red';
}

/** The share of the scan that an entry takes, with one decimal; "0" for an empty scan. */
export function percentOf(size: number, rootSize: number): string {
  return rootSize > 0 ? ((size / rootSize) * 100).toFixed(1) : '0';
}

/** What the list and the tooltip say of a file with several names: how many, and where its space is counted. */
export function namesText(item: Pick<DisplayItem, 'nlink' | 'countedAt' | 'elsewhere'>): string {
  const n = String(item.nlink ?? 0);
  return item.elsewhere && item.countedAt !== undefined
    ? t('link.countedAt', { n, p: item.countedAt })
    : t('link.countedHere', { n });
}

/** What the list and the tooltip say of a folder where another file system is mounted. */
export function mountText(item: Pick<DisplayItem, 'mount'>): string {
  return t('mount.note', { t: item.mount || '?' });
}

/** `baseTime`: while compared with an earlier scan, when that was made (0 when not known); null otherwise. */
export function tileTooltipHtml(item: DisplayItem, rootSize: number, baseTime: number | null = null): string {
  const lines: string[] = ['<b>' + escapeHtml(item.name) + '</b>'];
  // Pseudo tiles have no path; an empty line there would only look like a gap.
  if (item.path) lines.push(escapeHtml(item.path));
  if (item.isDir && item.mount !== undefined) {
    // Nothing of it was counted: no figures, no share, nothing to open in place.
    lines.push('<span class="tip-note">' + escapeHtml(mountText(item)) + '</span>');
    lines.push(t('tip.mountHint'));
    return lines.join('<br>');
  }
  if (item.link !== undefined) lines.push(escapeHtml(linkText(item.link)));
  else lines.push(formatSize(item.size) + (item.files > 0 ? ' · ' + fileCountText(item.files) : ''));
  if (item.nlink !== undefined) lines.push('<span class="tip-note">' + escapeHtml(namesText(item)) + '</span>');
  if (!item.special) lines.push(t('tip.pct', { p: percentOf(item.size, rootSize) }));
  if (baseTime !== null) {
    const change = changeTip(item, baseTime);
    if (change !== null) lines.push('<span class="tip-change">' + escapeHtml(change) + '</span>');
  }
  if (item.isDir) lines.push(t('tip.expandHint'));
  // Enter opens a folder full-size; only a file goes to the file manager.
  if (!item.special && !item.isDir) lines.push(t('tip.openHint'));
  if (item.isDir && item.denied) lines.push('<span class="rule-red">' + t('tip.denied') + '</span>');
  else if (item.isDir && item.timedOut) lines.push('<span class="rule-red">' + t('tip.timedOut') + '</span>');
  const r = item.rule;
  if (r) {
    const sign = r.state === 'green' ? CLEAN_SIGN : KEEP_SIGN;
    lines.push(
      '<span class="' +
        ruleClass(r.state) +
        '">' +
        sign +
        ' ' +
        escapeHtml(ruleText(r.reason)) +
        ' · ' +
        escapeHtml(ruleText(r.action)) +
        '</span>',
    );
  }
  return lines.join('<br>');
}

/** "link to /etc": what a link shows instead of its size, which is never counted. */
export function linkText(target: string): string {
  return target ? t('link.to', { p: target }) : t('link.unknown');
}

export function bandTooltipHtml(band: Band): string {
  return '<b>' + escapeHtml(band.name) + '</b><br>' + formatSize(band.size) + '<br>' + t('tip.collapseBand');
}

/**
 * Where a tooltip of the measured size `tipW` × `tipH` goes for the pointer at
 * (x, y) in a region of `regionW` × `regionH`: below and right of the
 * pointer, flipped above it or to its left where it would cross the bottom or
 * right edge, and kept inside the region whatever happens (its top left wins
 * for a box larger than the region). Tooltips with advice run to eight lines,
 * so no fixed reserve fits them all.
 */
export function tooltipPosition(
  x: number,
  y: number,
  tipW: number,
  tipH: number,
  regionW: number,
  regionH: number,
): { left: number; top: number } {
  const axis = (p: number, size: number, room: number): number => {
    let at = p + TIP_OFFSET;
    if (at + size > room) at = p - TIP_OFFSET - size;
    return Math.max(0, Math.min(at, room - size));
  };
  return { left: axis(x, tipW, regionW), top: axis(y, tipH, regionH) };
}
