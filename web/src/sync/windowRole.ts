// Both windows load the same page; the role comes from the window's label,
// with two fall-backs in the address so the page can take either role when it
// runs outside the shell.

import { currentWindowLabel } from "./bridge";

export const PROMPTER_LABEL = "prompter";

export function isPrompterWindow(): boolean {
  try {
    if (currentWindowLabel() === PROMPTER_LABEL) return true;
  } catch {
    // No readable label: the address decides.
  }
  const { search, hash } = window.location;
  if (new URLSearchParams(search).get("window") === PROMPTER_LABEL) return true;
  const fragment = hash.startsWith("#") ? hash.slice(1) : hash;
  return fragment === PROMPTER_LABEL;
}
