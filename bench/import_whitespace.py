#!/usr/bin/env python3
"""Imports of files made of white space, measured in the real program. Prints figures; it is not a test.

  python3 bench/import_whitespace.py [path to the corvella binary]
  BENCH_LIMIT_S=600: how long one import may keep the page busy before the run ends
  BENCH_ONLY=.txt: only the files whose names hold this text

Without a display it runs itself under xvfb-run. Each file is dropped on the
control window as the engine hands a drop to the page, and timed in the
page's own clock:
  - to "Imported <name>": from the drop to the status line showing it;
  - page free again: from the drop to the end of the page's last stall (a
    timer beating every 10 ms coming more than 50 ms late), so the work the
    new script starts after the status line (the voice matcher, the preview)
    is counted too.
Files: one paragraph of 160,000 spaces (.docx) and 80 KB (.txt), with a word
at each end of the run and without. The runs between words grow by halves up
to the full size, so the figures show how the time grows with the run's
length: linear rules keep the ratio near 2 per doubling, rules that backtrack
over the run show near 4.
"""
import base64
import os
import sys
import time
import urllib.error

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from documents import make_docx  # noqa: E402
from program import program_binary  # noqa: E402
from webdriver import Driver, WebDriverError, wait_for  # noqa: E402

DOCX_SPACES = 160_000
TXT_BYTES = 80 * 1024
ROUND_LIMIT_S = float(os.environ.get("BENCH_LIMIT_S", "600"))


# The drop, a watch on the status line that notes when it names the file, and
# a heartbeat every 10 ms that notes the end of the last stall (a gap of more
# than 50 ms between beats): the work the new script starts after the status
# line shows (the voice matcher, the preview) is counted too.
JS_DROP = """
const [name, data] = arguments;
const status = [...document.querySelectorAll('.status')].find((e) => !e.classList.contains('warn'));
const result = { start: 0, imported: null, stallEnd: 0 };
if (window.__bench && window.__bench.beat) clearInterval(window.__bench.beat);
window.__bench = result;
const expected = 'Imported ' + name;
const observer = new MutationObserver(() => {
  if (result.imported !== null || status.textContent !== expected) return;
  result.imported = performance.now() - result.start;
  observer.disconnect();
});
observer.observe(status, { subtree: true, childList: true, characterData: true });
const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
const transfer = new DataTransfer();
transfer.items.add(new File([bytes], name));
result.start = performance.now();
let last = result.start;
result.beat = setInterval(() => {
  const now = performance.now();
  if (now - last > 50) result.stallEnd = now - result.start;
  last = now;
}, 10);
document.querySelector('.control-layout').dispatchEvent(
  new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
return true;
"""

# Figures once the file is imported and the page has been free for three seconds.
JS_FIGURES = """
const r = window.__bench;
if (!r || r.imported === null) return null;
const free = Math.max(r.imported, r.stallEnd);
if (performance.now() - r.start - free < 3000) return null;
clearInterval(r.beat);
return [r.imported, free];
"""

JS_SET_VALUE = """
const element = document.querySelector('textarea');
Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(element, arguments[0]);
element.dispatchEvent(new Event('input', {bubbles: true}));
return true;
"""


def settled(driver):
    """The page's figures once it has settled; None while it is busy or frozen."""
    try:
        value = driver.execute(JS_FIGURES)
    except (TimeoutError, urllib.error.URLError, WebDriverError, OSError):
        return None
    return value


def run_import(driver, name, data):
    # A short script first, so every import replaces a script of words.
    driver.execute(JS_SET_VALUE, f"a short script before {name}")
    wait_for(lambda: driver.invoke("get_sync_state")[1]["script"] == f"a short script before {name}",
             message="the short script")
    driver.execute(JS_DROP, name, base64.b64encode(data).decode("ascii"))
    deadline = time.monotonic() + ROUND_LIMIT_S
    while time.monotonic() < deadline:
        value = settled(driver)
        if value:
            return value[0] / 1000, value[1] / 1000
        time.sleep(0.05)
    return None


def main():
    binary = program_binary()
    cases = []
    # The run alone, which the trimming removes; then the run between two
    # words, where a rule that backtracks over it pays for every start in it.
    # The largest files come last: a page frozen past the limit ends the run.
    cases.append((f"spaces-{TXT_BYTES}.txt", b" " * TXT_BYTES))
    cases.append((f"spaces-{DOCX_SPACES}.docx", make_docx([" " * DOCX_SPACES])))
    for fraction in (4, 2, 1):
        run = " " * (TXT_BYTES // fraction - len("Beforeafter."))
        cases.append((f"between-{len(run)}.txt", f"Before{run}after.".encode("ascii")))
    for fraction in (4, 2, 1):
        run = " " * (DOCX_SPACES // fraction)
        cases.append((f"between-{len(run)}.docx", make_docx([f"Before{run}after."])))

    cases = [case for case in cases if os.environ.get("BENCH_ONLY", "") in case[0]]

    d = Driver(binary, cwd=ROOT)
    try:
        wait_for(lambda: d.execute("return document.readyState") == "complete", message="the page")
        wait_for(lambda: d.execute("return !!document.querySelector('.control-layout .status')"),
                 message="the control window")
        print(f"{'file':<22} {'bytes':>8} {'to Imported (s)':>16} {'page free again (s)':>20}")
        for name, data in cases:
            figures = run_import(d, name, data)
            if figures is None:
                print(f"{name:<22} {len(data):>8} {'over ' + format(ROUND_LIMIT_S, 'g') + ' s':>16}")
                break
            print(f"{name:<22} {len(data):>8} {figures[0]:>16.3f} {figures[1]:>20.3f}", flush=True)
    finally:
        d.quit()


if __name__ == "__main__":
    main()
