#!/usr/bin/env python3
"""Voice follow on a long script, measured in the real program. Prints figures; it is not a test.

  python3 bench/voice_follow.py [path to the corvella binary]

Without a display it starts Xorg's dummy driver with two outputs (as
tests/e2e/run.sh does) and puts the prompter window on the second one. The speech sidecar is the
scripted fake (tests/fixtures/fake_sidecar.py), told through asr_send what to
say; it writes the wall-clock time of every line it says, and the prompter
window notes the wall-clock time at which each new active word was painted
(the frame's animation callback, then the first task after it, which runs
once that frame has been drawn).

Figures:
  1. a "partial" that moves the position near word 19,000 of a 20,000-word
     script: from the sidecar's write to the prompter window's paint;
  2. one wheel notch over the control window's preview (the wheel event and
     the scroll it makes, given in the page): from the event to the new
     active word painted in both windows;
  3. the longest gap between animation frames in each window during 10 s of
     auto scroll at 200 wpm, on the 20,000-word script (from word 18,990) and
     on a 100-word script.
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from control_page import JS_CLICK, JS_STATUS, write_sidecar  # noqa: E402
from webdriver import Driver, wait_for  # noqa: E402

PARTIALS = int(os.environ.get('BENCH_PARTIALS', 100))
WHEEL_NOTCHES = 20
SCROLL_SECONDS = 10

# Installed in a window: notes the wall-clock time at which each change of the
# active word was painted, and (on request) every animation frame's time.
JS_WATCH = """
window.__paints = [];
window.__frames = null;
const after = new MessageChannel();
let waiting = [];
after.port1.onmessage = () => {
  const now = performance.timeOrigin + performance.now();
  for (const word of waiting) window.__paints.push([word, now]);
  waiting = [];
};
let pending = null;
new MutationObserver((records) => {
  for (const r of records) {
    if (r.target.classList && r.target.classList.contains('active') && !(r.oldValue || '').includes('active')) {
      pending = r.target.textContent;
    }
  }
  if (pending !== null) {
    const word = pending;
    pending = null;
    requestAnimationFrame(() => { waiting.push(word); after.port2.postMessage(0); });
  }
}).observe(document.querySelector(arguments[0]), {subtree: true, attributes: true, attributeFilter: ['class'], attributeOldValue: true});
return true;
"""
JS_FRAMES_START = """
window.__frames = [];
const tick = (t) => { if (window.__frames) { window.__frames.push(t); requestAnimationFrame(tick); } };
requestAnimationFrame(tick);
return true;
"""
JS_FRAMES_STOP = "const f = window.__frames; window.__frames = null; return f;"
JS_SET_VALUE = """
const [selector, value] = arguments;
const element = document.querySelector(selector);
const proto = element instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
Object.getOwnPropertyDescriptor(proto, 'value').set.call(element, value);
element.dispatchEvent(new Event('input', {bubbles: true}));
return true;
"""


def make_script(words, seed=7):
    """A script of `words` words whose every three-word phrase is unique enough to follow."""
    rng = random.Random(seed)
    syllables = ["ka", "lo", "mi", "ren", "to", "sa", "vel", "dor", "pi", "nu", "qua", "zel", "bri", "mon", "tas"]
    vocabulary = sorted({"".join(rng.choice(syllables) for _ in range(rng.randint(2, 4))) for _ in range(4000)})
    chosen = [rng.choice(vocabulary) for _ in range(words)]
    paragraphs = [" ".join(chosen[i:i + 120]) + "." for i in range(0, words, 120)]
    return "\n\n".join(paragraphs), chosen


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, round(p / 100 * (len(ordered) - 1))))]


class Bench:
    def __init__(self, binary):
        self.tree = tempfile.mkdtemp(prefix="corvella-bench-")
        self.stamps = os.path.join(self.tree, "stamps.txt")
        write_sidecar(self.tree, os.path.join(self.tree, "stdin.log"),
                      {"say": [{"relay": "say"}, {"stamp": self.stamps}]})
        self.d = Driver(binary, cwd=self.tree)
        wait_for(lambda: self.d.execute("return document.readyState") == "complete", message="the page")
        self.main = self.handle("main")

    def close(self):
        self.d.quit()
        shutil.rmtree(self.tree, True)

    def handle(self, label):
        for handle in self.d.handles():
            self.d.switch(handle)
            if self.d.execute("return window.__CORVELLA__ && window.__CORVELLA__.label") == label:
                return handle
        return None

    def to(self, handle):
        self.d.switch(handle)

    def state(self):
        status, value = self.d.invoke("get_sync_state")
        assert status == "ok", value
        return value

    def click(self, text):
        self.to(self.main)
        self.d.execute(JS_CLICK, text)

    def status(self):
        self.to(self.main)
        return self.d.execute(JS_STATUS)

    def say(self, *messages):
        status, value = self.d.invoke("asr_send", {"command": {"cmd": "say", "say": list(messages)}})
        assert status == "ok", value

    def stamp_count(self):
        if not os.path.exists(self.stamps):
            return 0
        with open(self.stamps) as f:
            return len(f.read().split())

    def last_stamp(self):
        with open(self.stamps) as f:
            return float(f.read().split()[-1]) * 1000

    def set_script(self, text):
        self.to(self.main)
        self.d.execute(JS_SET_VALUE, "textarea", text)
        wait_for(lambda: self.state()["script"] == text and self.state()["wordIndex"] == 0, timeout=60,
                 message="the new script at word 0")

    def seek(self, word):
        self.to(self.main)
        self.d.execute("window.__CORVELLA__.emit('cv-seek', {wordIndex: arguments[0]}); return 1", word)
        wait_for(lambda: self.state()["wordIndex"] == word, timeout=30, message=f"word {word}")

    def set_speed(self, wpm):
        self.to(self.main)
        self.d.execute(JS_SET_VALUE, "input[type=range]", str(wpm))
        wait_for(lambda: self.state()["settings"]["scrollSpeed"] == wpm, message="the speed")

    def watch(self, handle, root):
        self.to(handle)
        self.d.execute(JS_WATCH, root)

    def paints(self, handle):
        self.to(handle)
        return self.d.execute("return window.__paints")


def follow_latency(bench, words):
    bench.click("Voice Follow")
    wait_for(lambda: bench.state()["mode"] == "voice", message="voice follow")
    wait_for(lambda: "Listening" in bench.status(), message="listening")
    bench.seek(18990)
    prompter = bench.prompter
    bench.watch(prompter, ".prompter-root")
    latencies = []
    # Each partial names the three words after the position, which moves it by three;
    # the relay's copy (a large read) is checked only at the end, so as not to load the windows meanwhile.
    at = bench.state()["wordIndex"]
    for _ in range(PARTIALS):
        stamps = bench.stamp_count()
        painted = len(bench.paints(prompter))
        bench.say({"type": "partial", "text": " ".join(words[at + 1:at + 4])})
        wait_for(lambda: bench.stamp_count() > stamps, message="the sidecar's write")
        wait_for(lambda: len(bench.paints(prompter)) > painted, timeout=30, message="the prompter's paint")
        word, paint_at = bench.paints(prompter)[-1]
        latencies.append(paint_at - bench.last_stamp())
        at += 3
        if word.strip() != words[at]:
            raise SystemExit(f"the prompter painted {word!r}, not word {at} ({words[at]!r})")
    if bench.state()["wordIndex"] != at:
        raise SystemExit(f"the position is {bench.state()['wordIndex']}, not {at}")
    bench.click("Pause")
    wait_for(lambda: bench.status() == "Stopped", message="paused")
    return latencies


def seek_latency(bench):
    """A wheel notch over the preview, given in the page as the platform gives one: the wheel
    event, then the scroll it causes. Timed from the event to the new word painted in both windows."""
    main, prompter = bench.main, bench.prompter
    # Far enough from the end that every notch downwards still has words to reach.
    bench.seek(18000)
    bench.watch(main, ".preview-frame .prompter-root")
    bench.watch(prompter, ".prompter-root")
    results = []
    for _ in range(WHEEL_NOTCHES):
        # Let the display's manual hold and glide run out before the next notch.
        time.sleep(1.5)
        before = {h: len(bench.paints(h)) for h in (main, prompter)}
        bench.to(main)
        word = bench.state()["wordIndex"]
        wheel_at = bench.d.execute(
            "const area = document.querySelector('.preview-frame .prompter-scroll');"
            "const at = performance.timeOrigin + performance.now();"
            "area.dispatchEvent(new WheelEvent('wheel', {deltaY: 160, bubbles: true, cancelable: true}));"
            "area.scrollTop += 160;"
            "return at;")
        wait_for(lambda: bench.state()["wordIndex"] != word, timeout=10, message="the seek")
        wait_for(lambda: all(len(bench.paints(h)) > before[h] for h in (main, prompter)), timeout=30,
                 message="both windows to paint")
        results.append(max(bench.paints(h)[before[h]][1] for h in (main, prompter)) - wheel_at)
    return results


def frame_gaps(bench):
    main, prompter = bench.main, bench.prompter
    bench.set_speed(200)
    for handle in (main, prompter):
        bench.to(handle)
        bench.d.execute(JS_FRAMES_START)
    bench.click("Auto Scroll")
    start_word = bench.state()["wordIndex"]
    time.sleep(SCROLL_SECONDS)
    gaps = {}
    for name, handle in (("main", main), ("prompter", prompter)):
        bench.to(handle)
        frames = bench.d.execute(JS_FRAMES_STOP)
        gaps[name] = (max(b - a for a, b in zip(frames, frames[1:])), len(frames))
    moved = bench.state()["wordIndex"] - start_word
    bench.click("Pause")
    wait_for(lambda: bench.status() == "Stopped", message="paused")
    return gaps, moved


def two_displays():
    """Starts Xorg's dummy driver with two 1920x1080 outputs, as tests/e2e/run.sh does; returns the server."""
    display = f":{80 + os.getpid() % 9}"
    log = tempfile.mkdtemp(prefix="corvella-bench-xorg-")
    server = subprocess.Popen(
        ["Xorg", display, "-config", os.path.join(ROOT, "tests", "fixtures", "xorg-dummy-two-displays.conf"),
         "-noreset", "-nolisten", "tcp", "-novtswitch", "-sharevts", "-logfile", os.path.join(log, "xorg.log")],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    env = {**os.environ, "DISPLAY": display}
    wait_for(lambda: subprocess.run(["xrandr", "--query"], env=env, capture_output=True).returncode == 0,
             message="the X server")
    subprocess.run(["xrandr", "--addmode", "DUMMY1", "1920x1080"], env=env, check=True)
    subprocess.run(["xrandr", "--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0", "--primary",
                    "--output", "DUMMY1", "--mode", "1920x1080", "--pos", "1920x0"], env=env, check=True)
    subprocess.run(["xrandr", "--query"], env=env, capture_output=True, check=True)
    os.environ["DISPLAY"] = display
    return server


def main():
    # Two displays, as the program is used: the control window must stay in view, or its
    # animation frames are throttled; on one display the prompter window covers it.
    server = None if os.environ.get("DISPLAY") else two_displays()
    try:
        run()
    finally:
        if server:
            server.terminate()
            server.wait()


def run():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.environ.get(
        "CORVELLA_BINARY", os.path.join(ROOT, "build", "default", "src", "app", "corvella")))
    text, words = make_script(20000)
    short_text, _ = make_script(100, seed=11)

    bench = Bench(binary)
    try:
        wait_for(lambda: bench.d.execute("return document.querySelectorAll('select')[0].options.length") > 1,
                 message="the device list")
        bench.click("Fullscreen to Prompter")
        wait_for(lambda: bench.status().startswith("Prompter on"), message="the prompter window")
        print(f"display: {bench.status()}")
        bench.prompter = wait_for(lambda: bench.handle("prompter"), message="the prompter handle")
        t0 = time.monotonic()
        bench.set_script(text)
        print(f"script: {len(words)} words, {len(text)} characters (set in {time.monotonic() - t0:.1f} s)")

        latencies = follow_latency(bench, words)
        print(f"partial near word 19,000 -> prompter painted ({len(latencies)} partials): "
              f"median {statistics.median(latencies):.1f} ms, p99 {percentile(latencies, 99):.1f} ms, "
              f"max {max(latencies):.1f} ms  (goal: median <= 20, p99 <= 50)")

        try:
            seeks = seek_latency(bench)
            print(f"wheel notch over the preview -> both windows painted ({len(seeks)} notches): "
                  f"median {statistics.median(seeks):.1f} ms, max {max(seeks):.1f} ms")
        except AssertionError as error:
            # A frame that takes longer than the display's 800 ms manual hold drops the wheel's report.
            print(f"wheel notch over the preview: no figure ({error})")

        bench.seek(18990)
        long_gaps, long_moved = frame_gaps(bench)
        bench.set_script(short_text)
        short_gaps, short_moved = frame_gaps(bench)
        print(f"auto scroll {SCROLL_SECONDS} s at 200 wpm, longest gap between animation frames:")
        for name in ("main", "prompter"):
            (long_gap, long_n), (short_gap, short_n) = long_gaps[name], short_gaps[name]
            print(f"  {name:8s} 20,000 words {long_gap:6.1f} ms ({long_n} frames) | 100 words {short_gap:6.1f} ms "
                  f"({short_n} frames) | ratio {long_gap / short_gap:.2f} (goal <= 1.5)")
        print(f"  words crossed: {long_moved} (20,000 words), {short_moved} (100 words); "
              f"expected about {200 * SCROLL_SECONDS // 60}")
    finally:
        bench.close()


if __name__ == "__main__":
    main()
