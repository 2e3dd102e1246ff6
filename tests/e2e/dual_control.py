"""The control window's display placement on the two-output Xorg server that tests/e2e/run.sh starts."""
import os
import unittest

from harness import x_windows
from test_control import ControlProgramTest
from webdriver import wait_for

PROMPTER_TITLE = "Corvella \u2014 Prompter"


@unittest.skipUnless(os.environ.get("CORVELLA_TWO_DISPLAYS"), "needs the two-display X server")
class ControlOnTwoDisplaysTest(ControlProgramTest):
    def test_fullscreen_to_prompter_covers_the_second_display(self):
        self.wait_started()
        self.assertEqual(self.status(), "Displays: 2 found \u00b7 prompter target 1920\u00d71080")
        self.assertEqual(self.js("return document.querySelectorAll('.status.warn').length"), 0)
        self.assertEqual(
            self.js("const s = document.querySelectorAll('select')[1];"
                    "return [[...s.options].map(o => o.textContent), s.selectedOptions[0].textContent]"),
            [["DUMMY0 (laptop) \u2014 1920\u00d71080", "DUMMY1 (prompter) \u2014 1920\u00d71080"],
             "DUMMY1 (prompter) \u2014 1920\u00d71080"])
        self.assertEqual(self.relay_state()["settings"]["monitorIndex"], 1)

        self.click("Fullscreen to Prompter")
        self.wait_status("Prompter on DUMMY1 (1920\u00d71080) \u00b7 borderless cover")
        wait_for(lambda: [w for w in x_windows() if w[0] == PROMPTER_TITLE and w[1:] == (1920, 1080, 1920, 0)],
                 message="the prompter window over DUMMY1")
        # The prompter shows the control window's script.
        self.in_prompter()
        wait_for(lambda: self.js("return document.querySelectorAll('.prompter-root .word').length") > 0,
                 message="the prompter's words")
        self.assertIsNone(self.js("return document.querySelector('.prompter-sync-banner')"))
        self.screenshots("dual-fullscreen")

        # "Open Prompter" leaves the same window and says so without the suffix.
        self.click("Open Prompter")
        self.wait_status("Prompter on DUMMY1 (1920\u00d71080)")
        self.assertEqual([w for w in x_windows() if w[0] == PROMPTER_TITLE][0][1:], (1920, 1080, 1920, 0))


if __name__ == "__main__":
    unittest.main()
