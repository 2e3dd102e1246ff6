"""The control window in the real program: voice follow with the scripted fake
sidecar, auto scroll and pausing by keys, and seeks from the prompter window.

Its program class is shared with dual_control.py and dual_list_keys.py; the
page helpers that the benchmarks use too are in control_page.py."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from control_page import JS_ACTIVE_WORD, JS_CLICK, JS_STATUS, write_sidecar
from harness import ProgramTest
from webdriver import wait_for

SCREENSHOTS = os.environ.get("CORVELLA_E2E_SCREENSHOTS")

LAPTOP_ONLY = "Only laptop display found \u2014 use Win+P \u2192 Extend"
LISTENING = "Listening\u2026"
AD_LIB = "Listening\u2026 (ad-lib \u2014 waiting for script words)"
BACK_ON_SCRIPT = "Listening\u2026 (back on script)"

JS_DEVICE_OPTIONS = "return [...document.querySelectorAll('select')[0].options].map(o => o.textContent)"
# Focuses the drop-down list under this label, after picking `value` in it as
# the operator would (null keeps its value); from then on every key that
# reaches the window is noted with whether its default was cancelled.
JS_FOCUS_LIST = """
const [name, value] = arguments;
const label = [...document.querySelectorAll('label')].find((l) => l.firstChild.textContent.trim() === name);
const select = label.querySelector('select');
if (value !== null) {
  select.value = value;
  select.dispatchEvent(new Event('change', {bubbles: true}));
}
select.focus();
window.__keys = [];
if (!window.__keysNoted) {
  window.__keysNoted = true;
  window.addEventListener('keydown', (e) => window.__keys.push([e.key, e.defaultPrevented]));
}
return [select.value, document.activeElement === select];
"""
JS_LIST_VALUE = """
const label = [...document.querySelectorAll('label')].find((l) => l.firstChild.textContent.trim() === arguments[0]);
const select = label.querySelector('select');
return [select.value, document.activeElement === select];
"""
JS_MODEL_PATH = "return document.querySelector('input[type=text]').value"
# Everything of the control window that is clipped, overlaps or sticks out, by name.
JS_LAYOUT_PROBLEMS = """
const problems = [];
const box = (element) => element.getBoundingClientRect();
const sidebar = document.querySelector('.sidebar');
if (sidebar.scrollWidth > sidebar.clientWidth) problems.push('the sidebar scrolls sideways');
for (const panel of document.querySelectorAll('.panel')) {
  const p = box(panel);
  const name = panel.querySelector('h2').textContent;
  for (const e of panel.querySelectorAll('h2, button, label, select, input, .meter, .status, .hint, li, .range-ends')) {
    const r = box(e);
    if (r.left < p.left - 0.5 || r.right > p.right + 0.5) problems.push(name + ' sticks out: ' + e.textContent.slice(0, 40));
  }
}
for (const e of document.querySelectorAll('button, select, h1, h2, label')) {
  if (e.scrollWidth > e.clientWidth + 1) problems.push('clipped: ' + e.textContent.slice(0, 40));
}
const blocks = [...document.querySelectorAll('.sidebar > *')];
for (let i = 1; i < blocks.length; i++) {
  if (box(blocks[i]).top < box(blocks[i - 1]).bottom - 0.5) problems.push('sidebar blocks overlap at ' + i);
}
for (const row of document.querySelectorAll('.row')) {
  const r = [...row.children].map(box);
  for (let i = 0; i < r.length; i++) for (let j = i + 1; j < r.length; j++) {
    const a = r[i], b = r[j];
    if (a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5)
      problems.push('overlap in the row ' + row.textContent.slice(0, 40));
  }
}
const editor = box(document.querySelector('.editor-panel'));
const preview = box(document.querySelector('.preview-panel'));
if (preview.top < editor.bottom - 0.5) problems.push('the preview overlaps the editor');
if (preview.bottom > window.innerHeight + 0.5) problems.push('the preview runs below the window');
if (box(document.querySelector('.preview-frame')).height < 219.5) problems.push('the preview frame is too short');
if (box(sidebar).right > box(document.querySelector('.main-pane')).left + 0.5) problems.push('the columns overlap');
return problems;
"""


class ControlProgramTest(ProgramTest):
    """The real program with the fake sidecar as its speech sidecar."""

    sidecar_on = None

    def working_folder(self):
        self.tree = tempfile.mkdtemp(prefix="corvella-control-")
        self.addCleanup(shutil.rmtree, self.tree, True)
        self.record = os.path.join(self.tree, "stdin.log")
        write_sidecar(self.tree, self.record, self.sidecar_on)
        return self.tree

    def setUp(self):
        super().setUp()
        self.main = self.handle_with_label("main")
        self.assertIsNotNone(self.main)

    # ---- windows
    def in_main(self):
        self.driver.switch(self.main)

    def in_prompter(self):
        handle = wait_for(lambda: self.handle_with_label("prompter"), message="the prompter window")
        self.driver.switch(handle)

    def js(self, script, *args):
        return self.driver.execute(script, *args)

    def click(self, text):
        self.in_main()
        self.js(JS_CLICK, text)

    def status(self):
        self.in_main()
        return self.js(JS_STATUS)

    def wait_status(self, expected, timeout=15):
        wait_for(lambda: self.status() == expected, timeout=timeout,
                 message=f"the status {expected!r} (last {self.status()!r})")

    def relay_state(self):
        status, state = self.driver.invoke("get_sync_state")
        self.assertEqual(status, "ok", state)
        return state

    def prompter_word(self):
        self.in_prompter()
        return self.js(JS_ACTIVE_WORD)

    def wait_started(self):
        """Waits for the start-up sequence to have run to its end: the device list has arrived."""
        self.in_main()
        wait_for(lambda: self.js(JS_DEVICE_OPTIONS) == ["Default", "[0] Fake Microphone"],
                 message="the fake sidecar's device list")

    def say(self, *messages):
        """Makes the running sidecar write these messages, in order."""
        status, value = self.driver.invoke("asr_send", {"command": {"cmd": "say", "say": list(messages)}})
        self.assertEqual(status, "ok", value)

    def keys(self, *values):
        """Presses and releases each key in turn, in the current window."""
        actions = []
        for value in values:
            actions += [{"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}]
        self.driver.cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})

    def check_hot_keys_leave_list(self, name, value):
        """↓, ↑ and "[" on the focused list act as hot keys and leave its value alone."""
        self.in_main()
        picked = self.js(JS_FOCUS_LIST, name, value)
        self.assertEqual(picked, [picked[0], True], f"the {name} list has the focus")
        wait_for(lambda: self.js(JS_LIST_VALUE, name)[0] == picked[0], message=f"the pick in the {name} list")
        start = self.relay_state()
        word, speed = start["wordIndex"], start["settings"]["scrollSpeed"]
        steps = [("\ue015", "wordIndex", word + 1), ("\ue013", "wordIndex", word),
                 ("[", "scrollSpeed", speed - 10)]
        for key, field, expected in steps:
            self.keys(key)

            def acted():
                state = self.relay_state()
                return (state["settings"] if field == "scrollSpeed" else state)[field] == expected
            wait_for(acted, message=f"{key!r} on the {name} list to set {field} to {expected}")
            self.assertEqual(self.js(JS_LIST_VALUE, name), picked, f"{key!r} changed the {name} list")

    def stdin_lines(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record, "rb") as f:
            return [json.loads(line) for line in f.read().splitlines() if line.strip()]

    def screenshot(self, name):
        if SCREENSHOTS:
            os.makedirs(SCREENSHOTS, exist_ok=True)
            # Two frames, so what the page last changed has been painted.
            self.driver.execute_async("const done = arguments[0];"
                                      "requestAnimationFrame(() => requestAnimationFrame(() => done(1)));")
            self.driver.screenshot(os.path.join(SCREENSHOTS, name + ".png"))

    def screenshots(self, name):
        self.in_main()
        self.screenshot(name + "-main")
        self.in_prompter()
        self.screenshot(name + "-prompter")


class ControlWindowTest(ControlProgramTest):
    def test_panels_fit_the_window(self):
        self.wait_started()
        self.in_main()
        self.assertEqual(self.js("return [window.innerWidth, window.innerHeight]"), [1180, 800])
        self.assertEqual(self.js(JS_LAYOUT_PROBLEMS), [])
        self.screenshot("layout-top")
        self.js("const s = document.querySelector('.sidebar'); s.scrollTop = s.scrollHeight;")
        self.assertEqual(self.js(JS_LAYOUT_PROBLEMS), [])
        self.screenshot("layout-sidebar-end")

    def test_voice_follow_moves_both_windows_and_reports_ad_libs(self):
        self.wait_started()
        model = os.path.join(os.path.realpath(self.tree), "sidecars", "asr", "models", "vosk-model-small-en-us-0.15")
        self.assertEqual(self.js(JS_MODEL_PATH), model)
        self.assertEqual(self.status(), LAPTOP_ONLY)

        self.click("Open Prompter")
        self.wait_status("Prompter on screen (1920\u00d71080)")
        self.click("Voice Follow")
        wait_for(lambda: {"cmd": "start", "device_index": 0, "model_path": model} in self.stdin_lines(),
                 message="the start line on the sidecar's input")
        self.assertEqual(self.status(), LISTENING)
        self.assertEqual(self.relay_state()["mode"], "voice")

        # Vosk's partials grow with the utterance; each moves the position.
        self.say({"type": "partial", "text": "welcome to corvella"})
        wait_for(lambda: self.relay_state()["wordIndex"] == 2, message="main at word 2")
        wait_for(lambda: self.prompter_word() == 2, message="the prompter's active word 2")
        self.say({"type": "partial", "text": "welcome to corvella this teleprompter follows"})
        wait_for(lambda: self.prompter_word() == 5, message="the prompter's active word 5")
        self.assertEqual(self.relay_state()["wordIndex"], 5)
        self.screenshots("voice")

        # Off-script speech holds the position and, after a moment, says so.
        def ad_libbing():
            self.say({"type": "partial", "text": "bananas pineapples strawberries"})
            return self.status() == AD_LIB
        wait_for(ad_libbing, interval=0.2, message="the ad-lib status")
        self.assertEqual(self.relay_state()["wordIndex"], 5)
        self.assertTrue(self.relay_state()["adLibbing"])
        self.screenshots("voice-ad-lib")

        # Reading on further down the script picks the position up there.
        self.say({"type": "result", "text": "connect your orvane prompter"})
        self.wait_status(BACK_ON_SCRIPT)
        wait_for(lambda: self.prompter_word() == 28, message="the prompter's active word 28")
        state = self.relay_state()
        self.assertEqual((state["wordIndex"], state["adLibbing"], state["asrPartial"]), (28, False, ""))

    def test_hot_keys_on_a_focused_list_act_once(self):
        self.wait_started()
        # In the middle of the list, so either arrow would move it; the
        # Device list at Default, where "[" would pick "[0] Fake Microphone".
        self.check_hot_keys_leave_list("Theme", "light")
        self.check_hot_keys_leave_list("Device", "")
        self.assertEqual(self.relay_state()["settings"]["theme"], "light")
        self.screenshot("device-list-after-hot-keys")

        # Keys that are no hot keys still reach the list: a letter picks by
        # its first letter, Enter is left to it, Tab moves the focus on.
        self.js(JS_FOCUS_LIST, "Theme", None)
        self.keys("c")
        wait_for(lambda: self.relay_state()["settings"]["theme"] == "green", message="'c' to pick Classic green")
        self.assertEqual(self.js(JS_LIST_VALUE, "Theme"), ["green", True])
        self.keys("\ue007")
        self.keys("\ue004")
        wait_for(lambda: not self.js(JS_LIST_VALUE, "Theme")[1], message="Tab to move the focus on")
        self.assertEqual(self.js("return window.__keys"), [["c", False], ["Enter", False], ["Tab", False]])
        self.assertEqual(self.js(JS_LIST_VALUE, "Theme"), ["green", False])

    def test_keys_drive_auto_scroll_and_the_prompter_wheel_seeks(self):
        self.wait_started()
        self.click("Open Prompter")
        self.wait_status("Prompter on screen (1920\u00d71080)")

        self.in_main()
        self.js("document.activeElement && document.activeElement.blur()")
        self.keys("s")
        self.wait_status("Auto scrolling \u00b7 100 wpm")
        # 100 wpm is a word every 0.6 s.
        wait_for(lambda: self.prompter_word() >= 2, message="the prompter to advance")
        self.assertEqual(self.relay_state()["mode"], "scroll")
        self.screenshots("scroll")

        self.in_main()
        self.keys(" ")
        self.wait_status("Stopped")
        state = self.relay_state()
        self.assertEqual(state["mode"], "paused")
        paused_at = state["wordIndex"]
        self.assertGreaterEqual(paused_at, 2)
        self.assertEqual(self.prompter_word(), paused_at)

        # A real wheel turn over the prompter window.
        self.in_prompter()
        box = self.js("const r = document.querySelector('.prompter-scroll').getBoundingClientRect();"
                      "return [window.screenX + r.left + r.width / 2, window.screenY + r.top + r.height / 2]")
        subprocess.run(["xdotool", "mousemove", str(int(box[0])), str(int(box[1]))], check=True)
        for _ in range(6):
            subprocess.run(["xdotool", "click", "5"], check=True)
        wait_for(lambda: self.relay_state()["wordIndex"] > paused_at + 5, message="main to follow the wheel")
        wheel_at = self.relay_state()["wordIndex"]
        self.assertEqual(self.relay_state()["mode"], "paused")
        wait_for(lambda: self.prompter_word() == self.relay_state()["wordIndex"], message="the prompter at the seek")
        self.in_main()
        self.screenshots("paused")
        self.assertGreater(wheel_at, paused_at)


if __name__ == "__main__":
    unittest.main()
