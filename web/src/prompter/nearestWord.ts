// The word whose centre lies nearest a horizontal line, exactly as a walk over
// every word would find it (only a strictly smaller distance replaces the kept
// word, so a tie goes to the lower index; words without an element are
// skipped), but in logarithmic time. It relies on the centres never falling
// with the index, which holds for the words of one flowing block of text:
// the words of a line share their centre and each line lies below the last.

/** A word's centre in content coordinates, or undefined when it has no element. */
export type CentreOf = (index: number) => number | undefined;

// The first index in [from, to) that has a centre, with that centre.
function presentFrom(centreOf: CentreOf, from: number, to: number): [number, number] | null {
  for (let index = from; index < to; index++) {
    const centre = centreOf(index);
    if (centre !== undefined) return [index, centre];
  }
  return null;
}

// The last index in [0, before) that has a centre, with that centre.
function presentBefore(centreOf: CentreOf, before: number): [number, number] | null {
  for (let index = before - 1; index >= 0; index--) {
    const centre = centreOf(index);
    if (centre !== undefined) return [index, centre];
  }
  return null;
}

// The lowest index with a centre at or below the line `atLeast`, or null.
function firstReaching(count: number, centreOf: CentreOf, atLeast: number): [number, number] | null {
  let low = 0;
  let high = count;
  let found: [number, number] | null = null;
  while (low < high) {
    const middle = low + Math.floor((high - low) / 2);
    const probe = presentFrom(centreOf, middle, high);
    if (!probe) {
      high = middle;
    } else if (probe[1] >= atLeast) {
      found = probe;
      high = middle;
    } else {
      low = probe[0] + 1;
    }
  }
  return found;
}

export function nearestWordIndex(count: number, focusLine: number, centreOf: CentreOf): number {
  // Against a line that is no number no distance is smaller than another.
  if (count <= 0 || Number.isNaN(focusLine)) return 0;
  const candidates: [number, number][] = [];
  const below = firstReaching(count, centreOf, focusLine);
  // The last word above the line, then the first word of its line.
  const above = presentBefore(centreOf, below ? below[0] : count);
  if (above) {
    const lineStart = firstReaching(count, centreOf, above[1]);
    candidates.push(lineStart ?? above);
  }
  if (below) candidates.push(below);
  let kept = 0;
  let best = Infinity;
  for (const [index, centre] of candidates) {
    const distance = Math.abs(centre - focusLine);
    if (distance < best) {
      best = distance;
      kept = index;
    }
  }
  return kept;
}
