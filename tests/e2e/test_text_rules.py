"""Scripts holding long white-space runs, imported in the real program: the page's text rules (trimming,
cutting into fragments, the preview's words) must not freeze the control window on them."""
import base64
import os
import shutil
import tempfile

from documents import DROP_SCRIPT, make_docx
from harness import ProgramTest
from webdriver import wait_for

RUN = 400_000
SCREENSHOTS = os.environ.get("CORVELLA_E2E_SCREENSHOTS")


class WhiteSpaceImportTest(ProgramTest):
    def working_folder(self):
        # No speech sidecar to be found: its start-up error would otherwise
        # take the status line at a moment of its own, racing the import's.
        tree = tempfile.mkdtemp(prefix="corvella-text-rules-")
        self.addCleanup(shutil.rmtree, tree, True)
        return tree

    def shown(self):
        kind, state = self.driver.invoke("get_sync_state")
        self.assertEqual(kind, "ok")
        return (state or {}).get("script"), (state or {}).get("statusMessage")

    def test_long_white_space_runs_import_without_freezing_the_page(self):
        wait_for(lambda: self.driver.execute("return !!document.querySelector('.control-layout textarea')"),
                 message="the control window")
        wait_for(lambda: self.shown()[0], message="the first broadcast")
        cases = [
            # Word keeps the run; the reading trims only the paragraph's end.
            ("run.docx", make_docx(["Before" + " " * RUN + "after, then more."]),
             "Before" + " " * RUN + "after, then more."),
            # A run of spaces and tabs with line feeds, inside one sentence
            # and ending the paragraph before the last one.
            ("run.txt", ("One, two" + " \t" * (RUN // 2) + "- three.\n" + " " * RUN + "\n\nLast words"
                         + " \u00a0" * (RUN // 2)).encode("utf-8"), None),
        ]
        for name, data, script in cases:
            expected = script if script is not None else data.decode("utf-8")
            encoded = base64.b64encode(data).decode("ascii")
            self.assertTrue(self.driver.execute(DROP_SCRIPT, ".control-layout", [[name, encoded]]))
            # A rule that backtracks over the run keeps the page busy for many
            # minutes at this length; linear rules take well under a second,
            # and the bound leaves room for a machine busy with other work.
            wait_for(lambda: self.shown() == (expected, f"Imported {name}"), timeout=120,
                     message=f"the import of {name}")
            self.assertEqual(self.driver.execute("return document.querySelector('textarea').value.length"),
                             len(expected))
            # The page has gone on to cut the new script into words and
            # fragments and answers a hot key on it: ↓ moves to its second word.
            self.driver.cmd("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
                {"type": "keyDown", "value": "\ue015"}, {"type": "keyUp", "value": "\ue015"}]}]})
            wait_for(lambda: self.driver.invoke("get_sync_state")[1]["wordIndex"] == 1, timeout=120,
                     message=f"a hot key after the import of {name}")
            words = self.driver.execute("return [...document.querySelectorAll('.preview-frame .word')]"
                                        ".map((w) => w.textContent.trim())")
            self.assertEqual(words[:2], ["before", "after"] if name.endswith(".docx") else ["one", "two"])
            if SCREENSHOTS:
                os.makedirs(SCREENSHOTS, exist_ok=True)
                self.driver.execute_async("const done = arguments[0];"
                                          "requestAnimationFrame(() => requestAnimationFrame(() => done(1)));")
                self.driver.screenshot(os.path.join(SCREENSHOTS, f"white-space-{name}.png"))


if __name__ == "__main__":
    import unittest
    unittest.main()
