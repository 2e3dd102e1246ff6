import subprocess
import unittest

from harness import BINARY, ProgramTest, x_windows
from webdriver import wait_for

PROMPTER_TITLE = "Corvella \u2014 Prompter"


class PrompterWindowTest(ProgramTest):
    def test_open_prompter_window_and_relay_state_to_it(self):
        d = self.driver
        main = d.current()
        self.assertEqual(d.invoke("open_prompter_window"), ["ok", None])
        wait_for(lambda: len(d.handles()) == 2, message="a second window handle")

        prompter = self.handle_with_label("prompter")
        self.assertIsNotNone(prompter, "no page with the label 'prompter'")
        self.assertNotEqual(prompter, main)
        wait_for(lambda: d.execute("return document.readyState") == "complete", message="the prompter page")
        self.assertEqual(d.execute("return location.href"), "corvella://localhost/index.html")
        window = wait_for(lambda: [w for w in x_windows() if w[0] == PROMPTER_TITLE],
                          message="the X window of the prompter")
        self.assertEqual(window[0][1:3], (1024, 600))

        # A listener for any target hears each state twice: once to all windows, once to the prompter.
        d.execute_async(
            "const done = arguments[0]; window.__states = [];"
            "window.__CORVELLA__.listen('cv-sync', e => window.__states.push(JSON.stringify(e.payload)))"
            ".then(() => done(true));")
        d.switch(main)
        state = {"script": "Hello there", "b": 1, "a": {"d": [1, {"z": 0, "y": True}], "c": 2.5}}
        self.assertEqual(d.invoke("broadcast_sync", {"state": state}), ["ok", None])
        d.switch(prompter)
        states = wait_for(lambda: (lambda s: s if len(s) >= 2 else None)(d.execute("return window.__states")),
                          message="two cv-sync deliveries")
        expected = '{"a":{"c":2.5,"d":[1,{"y":true,"z":0}]},"b":1,"script":"Hello there"}'
        self.assertEqual(states[:2], [expected, expected])
        self.assertEqual(d.invoke("get_sync_state"), ["ok", {"a": {"c": 2.5, "d": [1, {"y": True, "z": 0}]},
                                                              "b": 1, "script": "Hello there"}])

    def test_argument_errors_reach_the_page(self):
        d = self.driver
        self.assertEqual(
            d.invoke("place_prompter_on_monitor", {"monitorIndex": None, "fullscreen": True}),
            ["error", "invalid args `monitorIndex` for command `place_prompter_on_monitor`: "
                      "invalid type: null, expected u64"])
        self.assertEqual(
            d.invoke("set_prompter_always_on_top", {"alwaysOnTop": 1}),
            ["error", "invalid args `alwaysOnTop` for command `set_prompter_always_on_top`: "
                      "invalid type: integer `1`, expected a boolean"])
        self.assertEqual(d.invoke("set_prompter_always_on_top", {"alwaysOnTop": False}), ["ok", None])
        self.assertEqual(len(d.handles()), 1)

    def test_closing_the_control_window_ends_the_program(self):
        # The prompter window has no title bar, so it must not outlive the control window.
        d = self.driver
        self.assertEqual(d.invoke("open_prompter_window"), ["ok", None])
        wait_for(lambda: len(d.handles()) == 2, message="a second window handle")
        self.handle_with_label("main")
        running = lambda: subprocess.run(["pgrep", "-f", "-x", BINARY], capture_output=True).returncode == 0
        self.assertTrue(running())
        d.cmd("DELETE", "/window")
        wait_for(lambda: not running(), message="the program to end")


if __name__ == "__main__":
    unittest.main()
