import os
import unittest

from harness import ProgramTest, x_windows
from webdriver import wait_for


class StartupTest(ProgramTest):
    def test_control_window_opens_with_the_embedded_page(self):
        d = self.driver
        self.assertEqual(len(d.handles()), 1)
        label, width, height, title, href = d.execute(
            "return [window.__CORVELLA__.label, window.innerWidth, window.innerHeight, document.title, location.href]")
        self.assertEqual(label, "main")
        self.assertEqual((width, height), (1180, 800))
        self.assertEqual(title, "Corvella")
        # Served by the program's own scheme from the embedded table, not from a file.
        self.assertEqual(href, "corvella://localhost/index.html")
        self.assertEqual(d.execute("return document.querySelector('script[type=module]').src.split('/')[2]"),
                         "localhost")
        self.assertTrue(d.execute("return document.styleSheets.length > 0 && !!document.getElementById('root').firstChild"))

        window = wait_for(lambda: [w for w in x_windows() if w[0] == "Corvella"], message="the X window 'Corvella'")
        self.assertEqual(window[0][1:3], (1180, 800))

        if os.environ.get("CORVELLA_E2E_SCREENSHOTS"):
            d.screenshot(os.path.join(os.environ["CORVELLA_E2E_SCREENSHOTS"], "control-window.png"))

    def test_commands_answer_through_the_bridge(self):
        d = self.driver
        self.assertEqual(d.invoke("nope", {}), ["error", "Command nope not found"])
        self.assertEqual(d.invoke("Get_sync_state", {}), ["error", "Command Get_sync_state not found"])
        # The control window broadcasts its first state as soon as it starts:
        # the welcome script at its first word, paused.
        state = wait_for(lambda: d.invoke("get_sync_state", {})[1], message="the control window's first state")
        self.assertEqual((state["wordIndex"], state["matchedIndexes"], state["mode"]), (0, [], "paused"))
        self.assertTrue(state["script"].startswith("Welcome to Corvella"), state["script"][:40])
        # The start-up may or may not have started the sidecar by now; an
        # argument error is answered the same either way.
        self.assertEqual(d.invoke("asr_send", {}),
                         ["error", "invalid args `command` for command `asr_send`: "
                                   "command asr_send missing required key command"])

    def test_page_only_gets_the_assets_it_asks_for_and_the_document_otherwise(self):
        d = self.driver
        text = d.execute_async(
            "const done = arguments[0];"
            "fetch('/no/such/asset?x=1').then(r => r.text().then(t => done([r.headers.get('content-type'), t])));")
        self.assertEqual(text[0], "text/html")
        self.assertIn("<title>Corvella</title>", text[1])


if __name__ == "__main__":
    unittest.main()
