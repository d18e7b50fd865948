// The geometry of the message list: where each day group and row sits, and
// which of them fall in and near the viewport, so that only those are in the
// page. Rows of one density all have the same height (their texts never wrap),
// so positions follow from two measured heights and the group sizes.
import type { DayRange } from "../../lib/format";

export interface RowMetrics {
  /** One message row. */
  row: number;
  /** From the top of a group to its first row: the group's padding and label. */
  head: number;
}

/**
 * The comfortable density's sizes, replaced by measured ones once rows show:
 * when they match, the first rows are laid out once, not twice.
 */
export const ESTIMATED_METRICS: RowMetrics = { row: 78, head: 30 };

export interface GroupBox extends DayRange {
  /** Stays the same while the group keeps its label and place among equal labels. */
  key: string;
  top: number;
  height: number;
}

export interface ListLayout {
  groups: GroupBox[];
  height: number;
  metrics: RowMetrics;
}

export function layoutGroups(ranges: readonly DayRange[], metrics: RowMetrics): ListLayout {
  const seen = new Map<string, number>();
  let top = 0;
  const groups = ranges.map((range) => {
    const nth = seen.get(range.label) ?? 0;
    seen.set(range.label, nth + 1);
    const height = metrics.head + range.count * metrics.row;
    const box = { ...range, key: `${range.label}\u0000${nth}`, top, height };
    top += height;
    return box;
  });
  return { groups, height: top, metrics };
}

/** The part of one group that is in the page: rows [from, to) of the whole list. */
export interface GroupSlice {
  group: GroupBox;
  from: number;
  to: number;
}

export interface ListWindow {
  slices: GroupSlice[];
  /** Height of the groups above the first slice, and below the last. */
  before: number;
  after: number;
}

/** The first group whose bottom is below `y`. */
function groupAt(groups: readonly GroupBox[], y: number): number {
  let low = 0;
  let high = groups.length - 1;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (groups[mid].top + groups[mid].height <= y) low = mid + 1;
    else high = mid;
  }
  return low;
}

/** The groups and rows that meet the band [top, bottom) of the list. */
export function listWindow(layout: ListLayout, top: number, bottom: number): ListWindow {
  const { groups, metrics } = layout;
  if (!groups.length) return { slices: [], before: 0, after: 0 };
  const clampedTop = Math.max(0, Math.min(top, layout.height - 1));
  const slices: GroupSlice[] = [];
  for (let g = groupAt(groups, clampedTop); g < groups.length && groups[g].top < bottom; g++) {
    const group = groups[g];
    const rowsTop = group.top + metrics.head;
    const first = Math.max(0, Math.floor((clampedTop - rowsTop) / metrics.row));
    const last = Math.min(group.count, Math.ceil((bottom - rowsTop) / metrics.row));
    slices.push({ group, from: group.start + first, to: group.start + Math.max(first, last) });
  }
  const firstGroup = slices[0].group;
  const lastGroup = slices[slices.length - 1].group;
  return {
    slices,
    before: firstGroup.top,
    after: layout.height - lastGroup.top - lastGroup.height,
  };
}

/** Top of row `index` of the list (its position among all rows shown). */
export function rowTop(layout: ListLayout, index: number): number {
  const { groups, metrics } = layout;
  let low = 0;
  let high = groups.length - 1;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (groups[mid].start <= index) low = mid;
    else high = mid - 1;
  }
  const group = groups[low];
  return group ? group.top + metrics.head + (index - group.start) * metrics.row : 0;
}

/**
 * Where to scroll so that row `index` is fully seen below the sticky day label;
 * null when it is already.
 */
export function scrollToShow(layout: ListLayout, index: number, scrollTop: number, viewport: number): number | null {
  const top = rowTop(layout, index);
  const bottom = top + layout.metrics.row;
  const label = layout.metrics.head;
  if (top - label < scrollTop) return Math.max(0, top - label);
  if (bottom > scrollTop + viewport) return bottom - viewport;
  return null;
}

/** The row under the top edge of the viewport: its index and how far its top is above the edge. */
export function rowAtTop(layout: ListLayout, scrollTop: number): { index: number; offset: number } | null {
  const { groups, metrics } = layout;
  if (!groups.length) return null;
  const group = groups[groupAt(groups, scrollTop)];
  const within = Math.max(0, Math.floor((scrollTop - group.top - metrics.head) / metrics.row));
  const index = group.start + Math.min(group.count - 1, within);
  return { index, offset: scrollTop - rowTop(layout, index) };
}
