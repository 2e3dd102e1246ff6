export {
  STOP_WORDS,
  normalizeText,
  phraseSimilarity,
  tokenizeWords,
  wordSimilarity,
  wordsMatch,
} from "./words";
export { VoiceMatcher } from "./voiceMatcher";
export type { BestFragment, MatchResult, ScriptFragment, VoiceMatcherOptions } from "./voiceMatcher";
