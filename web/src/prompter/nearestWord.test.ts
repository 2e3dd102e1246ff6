import { describe, expect, it } from "vitest";
import { nearestWordIndex, type CentreOf } from "./nearestWord";

// The walk over every word that the fast search must agree with.
function linearNearest(count: number, focusLine: number, centreOf: CentreOf): number {
  let kept = 0;
  let best = Infinity;
  for (let index = 0; index < count; index++) {
    const centre = centreOf(index);
    if (centre === undefined) continue;
    const distance = Math.abs(centre - focusLine);
    if (distance < best) {
      best = distance;
      kept = index;
    }
  }
  return kept;
}

function seeded(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

// Lines of random length and height, some words without an element.
function randomLayout(random: () => number, count: number, missingShare: number): CentreOf {
  const centres: (number | undefined)[] = [];
  let top = 200;
  while (centres.length < count) {
    const height = 10 + Math.floor(random() * 40);
    const words = 1 + Math.floor(random() * 8);
    for (let word = 0; word < words && centres.length < count; word++) {
      centres.push(random() < missingShare ? undefined : top + height / 2);
    }
    top += height;
  }
  return (index) => centres[index];
}

describe("nearestWordIndex", () => {
  it.each<[string, number, number, CentreOf, number]>([
    ["no words", 0, 100, () => 10, 0],
    ["no word with an element", 5, 100, () => undefined, 0],
    ["a line that is no number", 5, NaN, (index) => index * 10, 0],
    ["a line above every word", 5, -1000, (index) => 100 + Math.floor(index / 2) * 20, 0],
    ["a line below every word: the first word of the last line", 5, 1e9, (index) => 100 + Math.floor(index / 2) * 20, 4],
    ["a tie between two lines goes to the earlier line", 6, 110, (index) => 100 + Math.floor(index / 3) * 20, 0],
    ["just past the middle", 6, 110.5, (index) => 100 + Math.floor(index / 3) * 20, 3],
    ["the first word of the line lacks an element", 6, 120, (index) => (index === 3 ? undefined : 100 + Math.floor(index / 3) * 20), 4],
    ["an infinite line keeps word 0, as the walk does", 6, Infinity, (index) => index, 0],
  ])("%s", (_, count, line, centreOf, expected) => {
    expect(nearestWordIndex(count, line, centreOf)).toBe(expected);
    expect(linearNearest(count, line, centreOf)).toBe(expected);
  });

  it("agrees with the walk over every word on random layouts", () => {
    const random = seeded(20261213);
    for (let round = 0; round < 300; round++) {
      const count = 1 + Math.floor(random() * 400);
      const centreOf = randomLayout(random, count, round % 3 === 0 ? 0.3 : 0);
      for (let probe = 0; probe < 20; probe++) {
        const line = random() * (count * 10 + 600) - 100;
        expect(nearestWordIndex(count, line, centreOf), `round ${round}, line ${line}`).toBe(
          linearNearest(count, line, centreOf),
        );
      }
    }
  });

  it("measures few words on a long script", () => {
    let measured = 0;
    const centreOf: CentreOf = (index) => {
      measured++;
      return 100 + Math.floor(index / 7) * 30;
    };
    expect(nearestWordIndex(20000, 100 + 1234 * 30 + 3, centreOf)).toBe(1234 * 7);
    expect(measured).toBeLessThan(100);
  });
});
