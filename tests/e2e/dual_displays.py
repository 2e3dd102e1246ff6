"""Runs only on the two-output Xorg server that tests/e2e/run.sh starts."""
import os
import unittest

from harness import ProgramTest, x_properties, x_windows
from webdriver import wait_for

PROMPTER_TITLE = "Corvella \u2014 Prompter"
# The active word, its centre's distance from the band's, and its line's height.
ACTIVE_OFF_BAND = """
const active = document.querySelector('.word.active');
const box = active.getBoundingClientRect();
const band = document.querySelector('.focus-band').getBoundingClientRect();
return [active.textContent, box.top + box.height / 2 - (band.top + band.height / 2),
        parseFloat(getComputedStyle(active).lineHeight)];
"""


@unittest.skipUnless(os.environ.get("CORVELLA_TWO_DISPLAYS"), "needs the two-display X server")
class TwoDisplaysTest(ProgramTest):
    def test_monitors_are_listed_and_the_prompter_covers_the_second(self):
        d = self.driver
        status, monitors = d.invoke("get_monitors")
        self.assertEqual(status, "ok", monitors)
        self.assertEqual(monitors, [
            {"index": 0, "name": "DUMMY0", "x": 0, "y": 0, "width": 1920, "height": 1080, "isPrimary": True,
             "scaleFactor": 1.0},
            {"index": 1, "name": "DUMMY1", "x": 1920, "y": 0, "width": 1920, "height": 1080, "isPrimary": False,
             "scaleFactor": 1.0},
        ])
        # The member order is the record's own, not sorted.
        self.assertEqual(d.execute_async(
            "const done = arguments[0];"
            "window.__CORVELLA__.invoke('get_monitors', {}).then(m => done(Object.keys(m[0]).join(',')));"),
            "index,name,x,y,width,height,isPrimary,scaleFactor")

        # The prompter window first opens where the desktop puts it, already
        # showing a position in the middle of a script.
        main = d.current()
        d.execute(
            "const area = document.querySelector('textarea');"
            "Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, arguments[0]);"
            "area.dispatchEvent(new Event('input', { bubbles: true }));", " ".join(f"p{i}" for i in range(600)))
        self.assertEqual(d.invoke("open_prompter_window"), ["ok", None])
        wait_for(lambda: len(d.handles()) == 2, message="the prompter window")
        prompter = self.handle_with_label("prompter")
        d.switch(main)
        d.execute("window.__CORVELLA__.emit('cv-seek', {wordIndex: 300})")
        d.switch(prompter)
        wait_for(lambda: d.execute(ACTIVE_OFF_BAND)[0] == "p300 ", message="word 300 in the prompter")
        d.switch(main)

        self.assertEqual(d.invoke("place_prompter_on_monitor", {"monitorIndex": 1, "fullscreen": True}),
                         ["ok", None])
        placed = wait_for(
            lambda: [w for w in x_windows() if w[0] == PROMPTER_TITLE and w[1:] == (1920, 1080, 1920, 0)],
            message="the prompter window at (1920, 0), 1920 x 1080")
        self.assertEqual(len(placed), 1)
        # Borderless and above other windows.
        props = x_properties(PROMPTER_TITLE, "_MOTIF_WM_HINTS", "_NET_WM_STATE")
        self.assertIn("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0", props)
        self.assertIn("_NET_WM_STATE_ABOVE", props)
        self.assertIsNotNone(self.handle_with_label("prompter"))
        self.assertEqual(d.execute("return [window.innerWidth, window.innerHeight]"), [1920, 1080])
        # Placed on its display, the window shows the active word on the band.
        wait_for(lambda: (lambda m: m[0] == "p300 " and abs(m[1]) <= m[2] / 2)(d.execute(ACTIVE_OFF_BAND)),
                 timeout=5, message="the active word on the band of the placed prompter")


if __name__ == "__main__":
    unittest.main()
