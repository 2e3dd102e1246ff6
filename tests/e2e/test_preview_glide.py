"""The control window's preview glides to each new position, in the real engine."""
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


class PreviewGlideTest(ProgramTest):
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
