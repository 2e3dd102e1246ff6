"""The text of page messages in the real program: a script that holds a lone
surrogate still reaches the prompter window, and a message is read whole or
refused."""
import base64
import unittest

from control_page import JS_ACTIVE_WORD, JS_STATUS
from documents import DROP_SCRIPT, make_docx
from harness import ProgramTest
from webdriver import wait_for

# Posts a text to the bridge's message handler as the page's own script would,
# with a NUL and the second argument after the first when one is given.
POST_WITH_NUL = """
const done = arguments[arguments.length - 1];
const text = arguments[1] === null ? arguments[0] : arguments[0] + String.fromCharCode(0) + arguments[1];
window.webkit.messageHandlers.corvella.postMessage(text).then((r) => done(String(r)), (e) => done("threw " + e));
"""

JS_PROMPTER_WORDS = "return [...document.querySelectorAll('.prompter-root .word')].map((w) => w.textContent.trim())"

REFUSED = '0"invalid invoke message: not a JSON text"'


class MessageTextTest(ProgramTest):
    def setUp(self):
        super().setUp()
        d = self.driver
        wait_for(lambda: d.execute("return !!document.querySelector('.control-layout textarea')"),
                 message="the control window")
        wait_for(lambda: (d.invoke("get_sync_state")[1] or {}).get("script"), message="the first broadcast")
        self.main = d.current()

    def relayed(self):
        kind, state = self.driver.invoke("get_sync_state")
        self.assertEqual(kind, "ok", state)
        return state

    def test_a_script_with_a_lone_surrogate_keeps_reaching_the_prompter(self):
        d = self.driver
        self.assertEqual(d.invoke("open_prompter_window"), ["ok", None])
        prompter = wait_for(lambda: self.handle_with_label("prompter"), message="the prompter window")
        wait_for(lambda: d.execute("return document.readyState") == "complete", message="the prompter page")

        # A character reference to half a surrogate pair: mammoth hands it on
        # as a lone surrogate, which JSON.stringify writes as an escape.
        docx = make_docx(["Before &#xD800; after", "more words here"])
        d.switch(self.main)
        d.execute(DROP_SCRIPT, ".control-layout", [["lone.docx", base64.b64encode(docx).decode("ascii")]])
        wait_for(lambda: d.execute(JS_STATUS) == "Imported lone.docx", message="the import's status")
        self.assertEqual(d.execute("return document.querySelector('textarea').value.charCodeAt(7)"), 0xD800,
                         "the editor should hold the lone surrogate")
        wait_for(lambda: self.relayed()["script"] == "Before \ufffd after\n\nmore words here",
                 message=f"the imported script in the relay (holds {self.relayed()['script']!r})")
        d.switch(prompter)
        wait_for(lambda: "here" in d.execute(JS_PROMPTER_WORDS), message="the imported script in the prompter")

        # An edit of the script, the surrogate still in it.
        d.switch(self.main)
        d.execute(
            "const area = document.querySelector('textarea');"
            "Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')"
            ".set.call(area, area.value + ' appended');"
            "area.dispatchEvent(new Event('input', { bubbles: true }));")
        wait_for(lambda: self.relayed()["script"].endswith("here appended"), message="the edit in the relay")
        d.switch(prompter)
        wait_for(lambda: d.execute(JS_PROMPTER_WORDS)[-1:] == ["appended"], message="the edit in the prompter")

        # A seek from the prompter window comes back from the control window.
        d.execute("window.__CORVELLA__.emit('cv-seek', {wordIndex: 3})")
        wait_for(lambda: self.relayed()["wordIndex"] == 3, message="the seek in the relay")
        wait_for(lambda: d.execute(JS_ACTIVE_WORD) == 3, message="the seek in the prompter")

    def test_a_message_is_read_whole_or_refused(self):
        d = self.driver
        whole = '{"cmd":"get_sync_state"}'
        cases = [
            ("the message alone", whole, None, "1"),
            ("a NUL, then another message", whole, '{"cmd":"asr_stop"}', REFUSED),
            ("a NUL, then text", whole, "anything", REFUSED),
            ("a NUL at the end", whole, "", REFUSED),
            ("text without a NUL", whole + " trailing", None, REFUSED),
        ]
        for name, text, after, expected in cases:
            with self.subTest(name):
                reply = d.execute_async(POST_WITH_NUL, text, after)
                if expected == "1":
                    self.assertTrue(reply.startswith("1{"), reply)
                else:
                    self.assertEqual(reply, expected)
        self.assertEqual(self.driver.invoke("get_sync_state")[0], "ok")


if __name__ == "__main__":
    unittest.main()
