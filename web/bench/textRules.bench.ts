// How the page's text rules grow with a long white-space run: each rule on
// hostile texts whose runs double in length, beside the patterns they
// replaced (on the smaller sizes only: those grow with the square of the
// run). Prints figures; it asserts nothing.
//
//   npx vite-node bench/textRules.bench.ts

import { buildFragments, splitClauses, splitParagraphs } from "../src/matcher/fragments";
import { isBlank, normalizeText, trimSpace } from "../src/matcher/words";
import { foldLineBreakRuns } from "../src/import/pdfText";
import {
  hostileTexts,
  regexBuildFragments,
  regexFoldLineBreakRuns,
  regexIsBlank,
  regexSplitClauses,
  regexSplitParagraphs,
  regexTrimSpace,
} from "../src/matcher/testing/regexTextRules";

const RULES: Array<[string, (text: string) => unknown, (text: string) => unknown]> = [
  ["trimSpace", trimSpace, regexTrimSpace],
  ["isBlank", isBlank, regexIsBlank],
  ["normalizeText", normalizeText, normalizeText],
  ["splitParagraphs", splitParagraphs, regexSplitParagraphs],
  ["splitClauses", splitClauses, regexSplitClauses],
  ["buildFragments", buildFragments, regexBuildFragments],
  ["foldLineBreakRuns", foldLineBreakRuns, regexFoldLineBreakRuns],
];
const SIZES = [20_000, 40_000, 80_000, 160_000, 320_000, 640_000];
const PATTERN_LIMIT = 20_000;

function slowest(rule: (text: string) => unknown, n: number): [number, string] {
  let worst: [number, string] = [0, ""];
  for (const [name, text] of hostileTexts(n)) {
    const start = performance.now();
    rule(text);
    const ms = performance.now() - start;
    if (ms > worst[0]) worst = [ms, name];
  }
  return worst;
}

console.log("slowest hostile text per rule, in ms, by run length (pattern: the replaced rule)");
console.log(["rule".padEnd(20), ...SIZES.map((n) => String(n).padStart(9))].join(" "));
for (const [name, linear, pattern] of RULES) {
  const row = SIZES.map((n) => slowest(linear, n)[0].toFixed(1).padStart(9));
  console.log([name.padEnd(20), ...row].join(" "));
  if (pattern !== linear) {
    const [ms, text] = slowest(pattern, PATTERN_LIMIT);
    console.log(`  pattern at ${PATTERN_LIMIT}: ${ms.toFixed(1)} ms (${text})`);
  }
}
