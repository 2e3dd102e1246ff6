#!/usr/bin/env python3
"""The prompter window on a 20,000-word script, measured in the real program. Prints figures; it is not a test.

  python3 bench/prompter_paint.py [path to the corvella binary]

Without a display it runs itself under xvfb-run. Figures:
  1. mount: from a broadcast of the 20,000-word script (sent by the prompter
     page itself, while it shows a short one) to the frame that shows it;
  2. step: for 300 states, each one word further than the last (the matched
     list growing with them), from the moment the control window's page
     invokes broadcast_sync to the animation callback of the prompter
     window's frame that shows the new active word. Both pages' timeOrigin +
     now give one wall-clock base;
  3. memory: the proportional set size (Pss, /proc/<pid>/smaps_rollup) of the
     program and every process under it, with both windows showing the script;
  4. restyling: on a 5,000-word script, halfway read, the longest gap between
     two animation frames in each window while the operator changes the theme
     or a mirror flag in the control window, beside the same windows' longest
     gap over as long a time with nothing happening.

BENCH_PARTS=paint or BENCH_PARTS=restyle runs only the first three figures or
only the fourth.
"""
import os
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from program import program_binary  # noqa: E402
from webdriver import Driver, wait_for  # noqa: E402

WORDS = 20_000
STEPS = int(os.environ.get("BENCH_STEPS", "300"))
BASE = int(os.environ.get("BENCH_BASE", "10000"))
MOUNTS = 3
RESTYLE_WORDS = 5_000
# How long each window's frames are watched, per change and per idle stretch.
RESTYLE_WATCH_MS = 1500

JS_SET_VALUE = """
const [selector, value] = arguments;
const element = document.querySelector(selector);
Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(element, value);
element.dispatchEvent(new Event('input', {bubbles: true}));
return true;
"""

# In the prompter page: each newly active word, once its frame is drawn, is
# reported to the other window with the wall-clock time of that moment.
JS_WATCH = """
window.__paints = new Map();
window.__observer = new MutationObserver((records) => {
  let word = null;
  for (const r of records) {
    if (r.target.classList && r.target.classList.contains('active') && !(r.oldValue || '').includes('active')) {
      word = Number(r.target.textContent.trim().slice(1));
    }
  }
  if (word === null) return;
  // The animation callback of the frame that shows the new word: it runs
  // once the new state is rendered and laid out, just before that frame is
  // drawn. (A task queued from here would mark the drawn frame, but this
  // engine delays the timers of a window that is not in front by up to
  // seconds, so it would measure the throttling, not the display.)
  requestAnimationFrame(() => window.__paints.set(word, performance.timeOrigin + performance.now()));
});
window.__observer.observe(document.querySelector('.prompter-text'),
                          {subtree: true, attributes: true, attributeFilter: ['class'], attributeOldValue: true});
return true;
"""

# In the control window's page: one broadcast, its send time returned.
JS_SEND = """
const [script, wordIndex, matched] = arguments;
const settings = {fontSize: 48, lineHeight: 1.45, textWidthPercent: 72, mirrorHorizontal: false,
  mirrorVertical: false, focusBandPercent: 38, theme: 'dark', scrollSpeed: 100, smoothness: 0.18,
  alwaysOnTop: true, monitorIndex: null};
const state = {script, wordIndex, matchedIndexes: matched, mode: 'paused', settings,
  adLibbing: false, held: false, asrPartial: '', statusMessage: ''};
const sent = performance.timeOrigin + performance.now();
window.__CORVELLA__.invoke('broadcast_sync', {state});
return sent;
"""

# In the prompter page: a short script, then the long one, timed to its painted frame.
JS_MOUNT = """
const [script, words] = arguments;
const done = arguments[arguments.length - 1];
const count = () => document.querySelectorAll('.word').length;
const frame = () => new Promise((r) => requestAnimationFrame(r));
const drawn = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
(async () => {
  await window.__CORVELLA__.invoke('broadcast_sync', {state: {script: 'a short script of seven words only'}});
  while (count() !== 7) await frame();
  await drawn();
  const start = performance.now();
  window.__CORVELLA__.invoke('broadcast_sync', {state: {script, wordIndex: 0}});
  while (count() !== words) await frame();
  await drawn();
  done(performance.now() - start);
})().catch((error) => done(String(error)));
"""


# In either page: the longest gap between two animation frames over the next
# `duration` milliseconds, kept in window.__gaps once that time has passed.
JS_WATCH_FRAMES = """
const [duration] = arguments;
const run = window.__gaps = {max: 0, frames: 0, done: false};
const start = performance.now();
let last = null;
const frame = () => {
  const now = performance.now();
  if (last !== null) run.max = Math.max(run.max, now - last);
  last = now;
  run.frames += 1;
  if (now - start < duration) requestAnimationFrame(frame);
  else run.done = true;
};
requestAnimationFrame(frame);
return true;
"""

# In the control window's page: one change of the look, as the operator makes it.
JS_RESTYLE = """
const [kind, value] = arguments;
const label = [...document.querySelectorAll('label')].find((l) => l.textContent.trim().startsWith(kind));
if (kind === 'Theme') {
  const select = label.querySelector('select');
  select.value = value;
  select.dispatchEvent(new Event('change', {bubbles: true}));
} else {
  const box = label.querySelector('input');
  if (box.checked !== value) box.click();
}
return true;
"""


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, round(p / 100 * (len(ordered) - 1))))]


def children():
    tree = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            tree.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    return tree


def process_tree(root):
    tree = children()
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(tree.get(pid, []))
    return found


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def name_of(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def program_pid(driver_pid, binary):
    for pid in process_tree(driver_pid):
        try:
            if os.path.realpath(f"/proc/{pid}/exe") == os.path.realpath(binary):
                return pid
        except OSError:
            continue
    return None


def open_both(d):
    """Opens the prompter window beside the control window; returns (control, prompter) once both handshakes ended."""
    wait_for(lambda: d.execute("return document.readyState") == "complete", message="the page")
    main_window = d.current()
    d.execute_async("const done = arguments[0]; window.__requests = 0;"
                    "window.__CORVELLA__.listen('cv-sync-request', () => window.__requests++).then(() => done(1));")
    cached = d.invoke("get_sync_state")[1] is not None
    d.invoke("open_prompter_window")
    wait_for(lambda: len(d.handles()) == 2, message="the prompter window")
    prompter = [h for h in d.handles() if h != main_window][0]
    # Let both handshakes end, so the control window stays quiet from here on.
    wait_for(lambda: d.execute("return window.__requests") >= (9 if cached else 10), timeout=20,
             message="the handshake")
    # Side by side, as on two displays: a window fully covered by the other
    # gets no animation frames, and the frames are what is measured.
    d.cmd("POST", "/window/rect", {"x": 1024, "y": 0})
    return main_window, prompter


def longest_gaps(d, windows, change=None):
    """Watches every window's frames for RESTYLE_WATCH_MS, making `change` in the first one meanwhile."""
    for handle in windows:
        d.switch(handle)
        d.execute(JS_WATCH_FRAMES, RESTYLE_WATCH_MS)
    if change is not None:
        d.switch(windows[0])
        d.execute(JS_RESTYLE, *change)
    gaps = []
    for handle in windows:
        d.switch(handle)
        gaps.append(wait_for(lambda: d.execute("return window.__gaps.done && window.__gaps"), timeout=30,
                             message="the frames to be watched"))
    return gaps


def restyle(binary):
    script = " ".join(f"w{index}" for index in range(RESTYLE_WORDS))
    d = Driver(binary, cwd=ROOT)
    try:
        main_window, prompter = open_both(d)
        d.switch(main_window)
        d.execute(JS_SET_VALUE, "textarea", script)
        d.switch(prompter)
        wait_for(lambda: d.execute("return document.querySelectorAll('.word').length") == RESTYLE_WORDS, timeout=60,
                 message="the script in the prompter")
        # Halfway read: half the words spoken, as during a reading.
        half = RESTYLE_WORDS // 2
        d.execute("window.__CORVELLA__.emit('cv-seek', {wordIndex: arguments[0]})", half)
        for handle in (prompter, main_window):
            d.switch(handle)
            wait_for(lambda: d.execute("const a = document.querySelector('.word.active');"
                                       " return a && a.textContent === arguments[0]", f"w{half} "),
                     message="the reading position in both windows")
        changes = [("Theme", "light"), ("Theme", "green"), ("Theme", "dark"),
                   ("Mirror horizontal", True), ("Mirror horizontal", False),
                   ("Mirror vertical", True), ("Mirror vertical", False)]
        rows = []
        for change in changes:
            idle = longest_gaps(d, [main_window, prompter])
            busy = longest_gaps(d, [main_window, prompter], change)
            rows.append((change, idle, busy))
    finally:
        d.quit()
    print(f"longest frame gap (ms) over {RESTYLE_WATCH_MS} ms, {RESTYLE_WORDS}-word script at word "
          f"{RESTYLE_WORDS // 2}: idle just before / with the change")
    for (kind, value), idle, busy in rows:
        print(f"  {kind} -> {value!s:<6} control window {idle[0]['max']:6.1f} / {busy[0]['max']:6.1f}   "
              f"prompter {idle[1]['max']:6.1f} / {busy[1]['max']:6.1f}")
    worst_idle = [max(idle[i]["max"] for _, idle, _ in rows) for i in (0, 1)]
    worst_busy = [max(busy[i]["max"] for _, _, busy in rows) for i in (0, 1)]
    print(f"  worst: control window {worst_idle[0]:.1f} idle / {worst_busy[0]:.1f} changing; "
          f"prompter {worst_idle[1]:.1f} idle / {worst_busy[1]:.1f} changing")


def main():
    binary = program_binary()
    parts = os.environ.get("BENCH_PARTS", "paint,restyle").split(",")
    if "paint" in parts:
        paint(binary)
    if "restyle" in parts:
        restyle(binary)


def paint(binary):
    script = " ".join(f"w{index}" for index in range(WORDS))

    d = Driver(binary, cwd=ROOT)
    try:
        main_window, prompter = open_both(d)
        d.execute(JS_SET_VALUE, "textarea", script)
        d.switch(prompter)
        wait_for(lambda: d.execute("return document.querySelectorAll('.word').length") == WORDS, timeout=60,
                 message="the long script in the prompter")

        mounts = []
        for _ in range(MOUNTS):
            value = d.execute_async(JS_MOUNT, script, WORDS)
            if not isinstance(value, (int, float)):
                raise SystemExit(f"mount failed: {value}")
            mounts.append(value)
        d.execute(JS_WATCH)

        # Each state goes out from the control window's page; the prompter
        # page notes its frame. The first step only puts the view in place.
        matched = []
        frames = []
        for k in range(STEPS + 1):
            word = BASE + k
            matched.append(word)
            d.switch(main_window)
            sent = d.execute(JS_SEND, script, word, matched)
            d.switch(prompter)
            try:
                times = wait_for(lambda: d.execute("const p = window.__paints.get(arguments[0]);"
                                                   " return p === undefined ? null : p", word),
                                 timeout=10, interval=0.005, message=f"the paint of word {word}")
            except AssertionError:
                seen = d.execute("const a = document.querySelector('.word.active');"
                                 " return [a && a.textContent, document.querySelectorAll('.word').length,"
                                 " window.__paints.size]")
                raise SystemExit(f"word {word} was not painted; the prompter shows {seen}")
            if k > 0:
                frames.append(times - sent)
        d.switch(prompter)
        shown = d.execute("return [document.querySelectorAll('.word').length,"
                          " document.querySelector('.word.active').textContent]")
        d.switch(main_window)
        preview = d.execute("return document.querySelectorAll('.word').length")

        pid = program_pid(d.process.pid, binary)
        per_process = [(p, name_of(p), pss_kib(p)) for p in process_tree(pid)] if pid else []
    finally:
        d.quit()

    print(f"script: {WORDS} words; prompter shows {shown[0]} words, active {shown[1]!r}; "
          f"control window shows {preview} words")
    print(f"mount of the {WORDS}-word script (ms): " + ", ".join(f"{m:.1f}" for m in mounts)
          + f"; median {statistics.median(mounts):.1f}")
    print(f"broadcast to the frame that shows the new word, {len(frames)} one-word steps (ms): "
          f"median {statistics.median(frames):.2f}, p99 {percentile(frames, 99):.2f}, max {max(frames):.2f}, "
          f"min {min(frames):.2f} (goal: median <= 8, p99 <= 16.7)")
    total = sum(kib for _, _, kib in per_process)
    print(f"memory, both windows open (Pss): {total / 1024:.1f} MiB over {len(per_process)} processes")
    for p, name, kib in per_process:
        print(f"  {p:>7} {name:<20} {kib / 1024:8.1f} MiB")


if __name__ == "__main__":
    main()
