// Matcher speed on a long speech: one update at word 19,000 of a 20,000-word
// script, where the fragment search has the most fragments to score, and
// setScript on that script. Prints figures; it asserts nothing.
//
//   npm run bench

import { VoiceMatcher } from "../src/matcher/index";
import { LiteralMatcher } from "../src/matcher/testing/literalMatcher";
import { seeded } from "../src/matcher/testing/seededRandom";

const SCRIPT_WORDS = 20_000;
const POSITION = 19_000;
const WINDOW = 10;


const random = seeded(19_000);
const SYLLABLES = ["ka", "lo", "mi", "ter", "pro", "ven", "sta", "quo", "rin", "del", "ab", "tion", "ing", "er", "ly", "com", "pre", "dis", "ment", "al"];
const STOP = ["the", "a", "to", "of", "and", "in", "is", "it", "you", "we", "that", "this", "for", "on", "with", "as", "our", "so"];

// About 3,000 content words of 2 to 12 letters, drawn with a skewed frequency
// so common words repeat the way they do in speech.
const CONTENT: string[] = [];
for (let i = 0; i < 3000; i++) {
  let word = "";
  const syllables = 1 + Math.floor(random() * 4);
  for (let s = 0; s < syllables; s++) word += SYLLABLES[Math.floor(random() * SYLLABLES.length)];
  CONTENT.push(word);
}

function nextWord(): string {
  if (random() < 0.35) return STOP[Math.floor(random() * STOP.length)];
  return CONTENT[Math.floor(CONTENT.length * random() ** 2)];
}

function buildScript(words: number): string {
  const paragraphs: string[] = [];
  let count = 0;
  while (count < words) {
    const sentences: string[] = [];
    const perParagraph = 3 + Math.floor(random() * 4);
    for (let s = 0; s < perParagraph && count < words; s++) {
      const length = Math.min(words - count, 6 + Math.floor(random() * 13));
      const parts: string[] = [];
      for (let w = 0; w < length; w++) {
        let word = nextWord();
        if (w === 0) word = word[0].toUpperCase() + word.slice(1);
        if (w > 0 && w < length - 1 && random() < 0.1) word += random() < 0.7 ? "," : ";";
        parts.push(word);
      }
      if (random() < 0.05) parts.splice(Math.floor(parts.length / 2), 0, "\u2014");
      count += length;
      sentences.push(parts.join(" ") + (random() < 0.85 ? "." : "?"));
    }
    paragraphs.push(sentences.join(" "));
  }
  return paragraphs.join("\n\n");
}

function median(samples: number[]): number {
  const sorted = [...samples].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

function percentile(samples: number[], p: number): number {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
}

function row(label: string, samples: number[], note = ""): string {
  const sorted = [...samples].sort((a, b) => a - b);
  return `${label.padEnd(34)} median ${format(median(sorted)).padStart(10)}   min ${format(sorted[0]).padStart(10)}   p90 ${format(percentile(sorted, 0.9)).padStart(10)}   (${samples.length} runs${note})`;
}

function format(ms: number): string {
  return ms < 1 ? `${(ms * 1000).toFixed(1)} µs` : `${ms.toFixed(3)} ms`;
}

type Follower = VoiceMatcher | LiteralMatcher;

function placeAt(matcher: Follower, position: number): void {
  matcher.currentPosition = position;
  matcher.syncFragment();
  matcher.matchedPositions = new Set();
  matcher.adLibbing = false;
  matcher.lastOnScriptAt = 0;
}

function timeUpdates(matcher: Follower, tokens: string[], runs: number): number[] {
  const samples: number[] = [];
  for (let i = 0; i < runs; i++) {
    placeAt(matcher, POSITION);
    const start = performance.now();
    matcher.matchWords(tokens, 1000);
    samples.push(performance.now() - start);
  }
  return samples;
}

const script = buildScript(SCRIPT_WORDS);
const matcher = new VoiceMatcher();

const setScriptSamples: number[] = [];
for (let i = 0; i < 25; i++) {
  const start = performance.now();
  matcher.setScript(script);
  setScriptSamples.push(performance.now() - start);
}

const words = matcher.words;
placeAt(matcher, POSITION);
const onScript = words.slice(POSITION - WINDOW + 4, POSITION + 4);
const offScript = Array.from({ length: WINDOW }, () => CONTENT[Math.floor(random() * CONTENT.length)]);

// Warm the JIT before measuring.
timeUpdates(matcher, onScript, 500);
timeUpdates(matcher, offScript, 500);
const onSamples = timeUpdates(matcher, onScript, 2000);
const offSamples = timeUpdates(matcher, offScript, 2000);

const plain = new LiteralMatcher();
plain.setScript(script, 0);
const plainSamples = timeUpdates(plain, onScript, 5);

console.log(`script: ${words.length} words, ${matcher.fragments.length} fragments; update at word ${POSITION}, current fragment ${matcher.currentFragment}`);
console.log(row("setScript (20,000 words)", setScriptSamples));
console.log(row("matchWords, on-script window", onSamples));
console.log(row("matchWords, off-script window", offSamples));
console.log(row("matchWords, plain reference", plainSamples, ", for comparison"));
console.log("goal: one update under 2 ms median");
