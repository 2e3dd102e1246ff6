"""The control window's preview glides to each new position, in the real engine."""
import os
import tempfile
import unittest

from harness import ProgramTest
from webdriver import wait_for

# Records the preview's scroll position on every animation frame after a seek
# sent as "cv-seek" (as the prompter window sends it), until 60 frames passed.
# Frame 0 is the first frame after the control window rendered the new state.
GLIDE = """
const [target] = arguments;
const done = arguments[arguments.length - 1];
const scroll = document.querySelector('.preview-frame .prompter-scroll');
const positions = [];
let seen = false;
const frame = () => {
  const active = document.querySelector('.preview-frame .word.active');
  if (!seen && active && active.textContent === 'g' + target + ' ') seen = true;
  if (seen) positions.push(scroll.scrollTop);
  if (positions.length < 60) requestAnimationFrame(frame);
  else {
    const band = parseFloat(document.querySelector('.preview-frame .focus-band').style.top);
    const goal = Math.max(0, Math.min(scroll.scrollHeight - scroll.clientHeight,
      active.offsetTop - scroll.clientHeight * band / 100 + active.offsetHeight / 2));
    done({positions, goal});
  }
};
requestAnimationFrame(frame);
window.__CORVELLA__.emit('cv-seek', {wordIndex: target});
"""


SHOTS = os.environ.get("CORVELLA_E2E_SHOTS") or tempfile.mkdtemp(prefix="corvella-preview-shots-")

# Where the preview's active word stands against its band, and what shaped it.
PREVIEW = """
const frame = document.querySelector('.preview-frame');
const active = frame.querySelector('.word.active');
const band = frame.querySelector('.focus-band').getBoundingClientRect();
const box = active.getBoundingClientRect();
const text = frame.querySelector('.prompter-text');
return {word: active.textContent, offBand: box.top + box.height / 2 - (band.top + band.height / 2),
        line: parseFloat(getComputedStyle(active).lineHeight), width: text.style.width,
        frame: [frame.clientWidth, frame.clientHeight]};
"""


def set_range(d, label, value):
    d.execute(
        "const label = [...document.querySelectorAll('label')].find(l => l.textContent.startsWith(arguments[0]));"
        "const input = label.querySelector('input');"
        "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, String(arguments[1]));"
        "input.dispatchEvent(new Event('input', { bubbles: true }));", label, value)


class PreviewGlideTest(ProgramTest):
    def set_script(self, script, count):
        d = self.driver
        d.execute(
            "const area = document.querySelector('textarea');"
            "Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, arguments[0]);"
            "area.dispatchEvent(new Event('input', { bubbles: true }));", script)
        wait_for(lambda: d.execute("return document.querySelectorAll('.preview-frame .word').length") == count,
                 message="the script in the preview")

    def test_the_active_word_glides_back_to_the_band_after_a_reflow(self):
        d = self.driver
        self.set_script(" ".join(f"r{index}" for index in range(600)), 600)

        def on_band(word, changed=lambda m: True):
            def check():
                m = d.execute(PREVIEW)
                return m if m["word"] == word and abs(m["offBand"]) <= m["line"] / 2 and changed(m) else None
            return check

        # At the start the first word stands on the band.
        wait_for(on_band("r0 "), timeout=5, message="the first word on the band at start")
        d.execute("window.__CORVELLA__.emit('cv-seek', {wordIndex: 300})")
        wait_for(on_band("r300 "), message="the preview on word 300")
        # The text width changes the lines, nothing else.
        set_range(d, "Text width", 50)
        wait_for(on_band("r300 ", lambda m: m["width"] == "50%"), timeout=5,
                 message="the active word back on the band after the text width changed")
        # The preview pane changes its size when the editor above it grows.
        before = d.execute(PREVIEW)["frame"]
        d.execute("document.querySelector('textarea').style.height = '420px'")
        wait_for(on_band("r300 ", lambda m: m["frame"] != before), timeout=5,
                 message="the active word back on the band after the preview pane shrank")
        # And the whole window changes its size.
        before = d.execute(PREVIEW)["frame"]
        rect = d.cmd("GET", "/window/rect")
        d.cmd("POST", "/window/rect", {"width": rect["width"] - 200, "height": rect["height"] - 120})
        m = wait_for(on_band("r300 ", lambda m: m["frame"] != before), timeout=5,
                     message="the active word back on the band after the window was resized")
        d.screenshot(os.path.join(SHOTS, "preview-reflow.png"))
        self.assertEqual(m["word"], "r300 ")


    def test_a_far_seek_glides_and_ends_on_its_target_within_forty_frames(self):
        d = self.driver
        script = " ".join(f"g{index}" for index in range(2000))
        d.execute(
            "const area = document.querySelector('textarea');"
            "Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, arguments[0]);"
            "area.dispatchEvent(new Event('input', { bubbles: true }));", script)
        wait_for(lambda: d.execute("return document.querySelectorAll('.preview-frame .word').length") == 2000,
                 message="the script in the preview")
        # Let the first glide, to word 0, end before the seek.
        wait_for(lambda: d.execute(
            "const s = document.querySelector('.preview-frame .prompter-scroll');"
            "const a = document.querySelector('.preview-frame .word.active');"
            "const band = parseFloat(document.querySelector('.preview-frame .focus-band').style.top);"
            "const goal = Math.max(0, a.offsetTop - s.clientHeight * band / 100 + a.offsetHeight / 2);"
            "return a.textContent === 'g0 ' && Math.abs(s.scrollTop - goal) < 1"),
            message="the preview on word 0")
        result = d.execute_async(GLIDE, 1500)
        positions, goal = result["positions"], result["goal"]
        self.assertGreater(goal, 2000, "the seek should be far enough to need the whole glide")
        # Smoothness 0.18: each frame covers 18 % of the way left, so a glide
        # this long is cut off by the 40-frame bound and then set exactly.
        settled = next(i for i, p in enumerate(positions) if abs(p - goal) < 1)
        self.assertLessEqual(settled, 40, positions[:45])
        self.assertGreater(settled, 5, "a glide, not a jump")
        self.assertTrue(all(b >= a for a, b in zip(positions, positions[1:])), "the glide never goes back")
        self.assertTrue(all(abs(p - goal) < 1 for p in positions[settled:]), positions[settled:])


if __name__ == "__main__":
    unittest.main()
