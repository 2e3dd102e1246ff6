"""The page bridge as outside input, the windows kept to our own pages, the open
dialog and whole-file reads, and files dropped from the desktop."""
import os
import select
import shutil
import subprocess
import tempfile
import unittest

from harness import BINARY, ProgramTest, x_windows
from webdriver import helper_binary, wait_for

DRAG_SOURCE = os.environ.get("CORVELLA_DRAG_SOURCE") or helper_binary(BINARY, "corvella-drag-source")

DIALOG_OPTIONS = {"options": {"multiple": False, "filters": [
    {"name": "Scripts", "extensions": ["txt", "md", "docx", "pdf", "rtf"]}]}}

# Posts each message as the page's own script would, straight to the handler,
# and collects what comes back.
POST_RAW = """
const done = arguments[arguments.length - 1];
const handler = window.webkit.messageHandlers.corvella;
const made = {
  number: () => 42,
  object: () => ({cmd: "get_sync_state"}),
  huge: () => '{"cmd":"x","args":{"s":"' + "a".repeat(64 * 1024 * 1024) + '"}}',
  deep: () => "[".repeat(1000000),
};
const messages = arguments[0].map((m) => (m.startsWith("@") ? made[m.slice(1)]() : m));
Promise.all(messages.map((m) => handler.postMessage(m).then((r) => String(r), (e) => "threw " + e))).then(done);
"""


# From whatever document the driver is in (or a new frame of its own): what
# comes of posting to the bridge's handler there.
POST_FROM_FRAME = """
const done = arguments[arguments.length - 1];
let scope = window;
if (arguments.length > 1 && arguments[0] === "child") {
  const child = document.createElement("iframe");
  document.body.appendChild(child);
  scope = child.contentWindow;
}
let namespace;
try {
  namespace = scope.webkit;
} catch (error) {
  // A frame in a sandbox gets an origin of its own for each child.
  done(error.name === "SecurityError" ? "no handler" : "threw " + error);
  return;
}
const handler = namespace && namespace.messageHandlers && namespace.messageHandlers.corvella;
if (!handler) {
  done("no handler");
} else {
  handler.postMessage('{"cmd":"get_sync_state","args":{}}').then((r) => done("answered " + r), (e) => done("threw " + e));
}
"""


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, check=True).stdout


class BridgeSecurityTest(ProgramTest):
    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp(prefix="corvella-e2e-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def write(self, name, data):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def alive(self):
        self.assertEqual(self.driver.invoke("get_sync_state")[0], "ok")

    # ---- malformed messages

    def test_malformed_messages_are_answered_and_the_program_keeps_running(self):
        cases = [
            ('{"cmd":"broadcast_sync","bytes":["a"]}', "`bytes` must be a list of integers from 0 to 255"),
            ('{"cmd":"x","bytes":[256]}', "`bytes` must be a list of integers from 0 to 255"),
            ('{"cmd":"x","bytes":[-1]}', "`bytes` must be a list of integers from 0 to 255"),
            ('{"cmd":"x","bytes":[1.5]}', "`bytes` must be a list of integers from 0 to 255"),
            ("not json", "not a JSON text"),
            ("[]", "expected a JSON object"),
            ('{"cmd":5}', "`cmd` must be a text"),
            ('{"cmd":"get_sync_state","args":[1]}', "`args` must be an object"),
            ('{"cmd":"plugin:event|listen","args":{"event":"cv-seek","target":{"kind":5}}}', None),
            ('{"cmd":"plugin:event|unlisten","args":{"event":"cv-seek","eventId":"x"}}',
             "invalid args `eventId` for command `unlisten`"),
            ("@number", "expected a JSON text"),
            ("@object", "expected a JSON text"),
            ("@huge", "a page may send"),
            ("@deep", "nested deeper than 128 levels"),
        ]
        replies = self.driver.execute_async(POST_RAW, [m for m, _ in cases])
        self.assertEqual(len(replies), len(cases))
        for (message, error), reply in zip(cases, replies):
            with self.subTest(message=message[:60]):
                if error is None:
                    self.assertTrue(reply.startswith("1"), reply)  # odd target: heard from anyone
                else:
                    self.assertTrue(reply.startswith("0"), reply)
                    self.assertIn(error, reply)
                    self.assertIn("invalid", reply)
        self.alive()

    # ---- our windows keep to our pages

    def test_navigation_and_new_windows_elsewhere_are_refused(self):
        d = self.driver
        for attempt in ["location.href = 'https://example.com/'", "location.href = 'file:///etc/hostname'",
                        "location.href = 'data:text/html,<p>x</p>'", "location.reload()", "history.go(0)",
                        # Another host to the engine and to the page, so another origin here too.
                        "location.href = 'corvella://LOCALHOST/index.html'", "location.href = 'corvella://LocalHost/'"]:
            with self.subTest(attempt=attempt):
                d.execute("window.__marker = 'still here';" + attempt)
                # The decision is made before the next message from this page is
                # answered; the page must still be the one we marked.
                for _ in range(5):
                    self.alive()
                    self.assertEqual(d.execute("return window.__marker"), "still here")
                self.assertEqual(d.execute("return location.href"), "corvella://localhost/index.html")
        self.assertIsNone(d.execute("return window.open('https://example.com/')"))
        self.alive()
        self.assertEqual(len(d.handles()), 1)

        # The check above can see a navigation that is taken: one to our own page is.
        d.execute("window.__marker = 'old'; location.href = 'corvella://localhost/index.html?again'")
        wait_for(lambda: d.execute("return location.search") == "?again" and
                 d.execute("return window.__marker === undefined"), message="our own page to load")
        self.assertEqual(d.execute("return window.__CORVELLA__.label"), "main")

    def test_only_the_top_document_reaches_the_bridge(self):
        d = self.driver
        d.execute("""
            for (const [id, attributes] of arguments[0]) {
              const frame = document.createElement('iframe');
              frame.id = id;
              for (const [name, value] of Object.entries(attributes)) frame.setAttribute(name, value);
              document.body.appendChild(frame);
            }""", [["sandboxed", {"sandbox": "allow-scripts", "srcdoc": "<p>sandboxed</p>"}],
                   ["blank", {}],
                   ["ours-sandboxed", {"sandbox": "allow-scripts", "src": "corvella://localhost/index.html"}]])
        for frame, origin in [("sandboxed", "null"), ("blank", "corvella://localhost"), ("ours-sandboxed", "null")]:
            with self.subTest(frame=frame):
                element = d.cmd("POST", "/element", {"using": "css selector", "value": f"#{frame}"})
                d.cmd("POST", "/frame", {"id": element})
                try:
                    wait_for(lambda: d.execute("return document.readyState") == "complete", message=f"{frame} to load")
                    self.assertEqual(d.execute("return self.origin"), origin)
                    self.assertEqual(d.execute_async(POST_FROM_FRAME), "no handler")
                    # Nor through a frame of its own, made and used before any script could run in it.
                    self.assertEqual(d.execute_async(POST_FROM_FRAME, "child"), "no handler")
                finally:
                    d.cmd("POST", "/frame/parent", {})
        # The top document itself keeps its bridge.
        self.assertTrue(d.execute_async(POST_FROM_FRAME).startswith("answered 1"))

    def test_no_key_reloads_the_page(self):
        d = self.driver
        d.execute("window.__marker = 'still here'")
        window = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^Corvella$").split(), message="the control window")[0]
        xdotool("windowfocus", "--sync", window)
        for key in ["F5", "ctrl+r", "ctrl+shift+r", "ctrl+F5", "alt+Left", "BackSpace"]:
            xdotool("key", "--clearmodifiers", key)
            self.alive()
            self.assertEqual(d.execute("return window.__marker"), "still here", key)

    # ---- the open dialog and whole-file reads

    def start_dialog(self):
        self.driver.execute(
            "window.__pick = null;"
            "window.__CORVELLA__.invoke('plugin:dialog|open', arguments[0])"
            ".then(v => { window.__pick = ['ok', v]; }, e => { window.__pick = ['error', e]; });", DIALOG_OPTIONS)
        dialog = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^Open File$").split(), message="the open dialog")[0]
        xdotool("windowfocus", "--sync", dialog)
        return dialog

    def type_into_location(self, path):
        """Types the path into the dialog's location entry and confirms it, typing again when a busy
        server lost keys (the answer is the condition; each try is bounded)."""
        for _ in range(3):
            xdotool("key", "--clearmodifiers", "ctrl+l")
            xdotool("key", "--clearmodifiers", "ctrl+a")
            xdotool("type", "--delay", "40", path)
            # The entry may take the first Return for its completion.
            for _ in range(3):
                xdotool("key", "Return")
                try:
                    return wait_for(lambda: self.driver.execute("return window.__pick"), timeout=2,
                                    message="the dialog's answer")
                except AssertionError:
                    continue
        return None

    def answer(self):
        return wait_for(lambda: self.driver.execute("return window.__pick"), message="the dialog's answer")

    def read(self, path):
        return self.driver.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__CORVELLA__.invoke('plugin:fs|read_file', {path: arguments[0]})"
            ".then(v => done(['ok', v instanceof Uint8Array, Array.from(v)]), e => done(['error', String(e)]));", path)

    def test_a_file_picked_in_the_dialog_is_read_as_bytes_and_no_other(self):
        content = "Good evening.\r\nCafé ünïcode\n".encode() + bytes([0, 255, 128])
        picked = self.write("Talk.TXT", content)
        other = self.write("other.txt", b"never picked")

        refused = self.read(picked)
        self.assertEqual(refused[0], "error")
        self.assertIn("forbidden path", refused[1])

        self.start_dialog()
        self.type_into_location(picked)
        self.assertEqual(self.answer(), ["ok", picked])

        self.assertEqual(self.read(picked), ["ok", True, list(content)])
        self.assertEqual(self.read(other)[0], "error")
        self.alive()

    def test_a_cancelled_dialog_answers_null_and_allows_nothing(self):
        picked = self.write("notes.md", b"# notes")
        self.start_dialog()
        xdotool("key", "Escape")
        self.assertEqual(self.answer(), ["ok", None])
        self.assertEqual(self.read(picked)[0], "error")

    # ---- files dropped from the desktop

    def drag_file_onto(self, path, window_name):
        """Drags `path` from a helper window onto the middle of the named window, as a file manager would.
        Returns once the drop is over and the window has finished with it."""
        self.assertTrue(os.access(DRAG_SOURCE, os.X_OK), f"{DRAG_SOURCE} is not built")
        source = subprocess.Popen([DRAG_SOURCE, path, "1600", "100"], stdout=subprocess.PIPE, text=True)
        self.addCleanup(source.wait, 10)
        self.addCleanup(source.terminate)
        self.addCleanup(source.stdout.close)
        self.assertEqual(source.stdout.readline().strip(), "ready")
        target = wait_for(lambda: [w for w in x_windows() if w[0] == window_name], message=window_name)[0]
        tx, ty = target[3] + target[1] // 2, target[4] + target[2] // 2
        xdotool("mousemove", "--sync", "1700", "200")
        xdotool("mousedown", "1")
        accepted = False
        try:
            for x, y in [(1690, 205), (1670, 210), (1600, 250), (1300, 300), (tx + 20, ty), (tx, ty)]:
                xdotool("mousemove", "--sync", str(x), str(y))
            # Let go once the window under the pointer has taken the drag.
            for step in range(40):
                if select.select([source.stdout], [], [], 0.25)[0]:
                    accepted = source.stdout.readline().strip() == "accepted"
                    if accepted:
                        break
                xdotool("mousemove", "--sync", str(tx + 1 + step % 2), str(ty))
        finally:
            xdotool("mouseup", "1")
        self.assertTrue(accepted, f"{window_name} never took the drag")
        wait_for(lambda: select.select([source.stdout], [], [], 0.25)[0] and source.stdout.readline().strip() == "ended",
                 message="the drag to end")

    def test_a_file_dropped_on_the_control_window_reaches_the_page_with_its_bytes(self):
        d = self.driver
        content = "Dropped script\n".encode() + bytes([0, 200])
        path = self.write("Keynote.txt", content)
        d.execute("""
            window.__dropped = null;
            document.addEventListener('dragover', (e) => { e.preventDefault(); }, true);
            document.addEventListener('drop', async (e) => {
              e.preventDefault();
              const files = Array.from(e.dataTransfer.files);
              window.__dropped = await Promise.all(files.map(async (f) =>
                [f.name, Array.from(new Uint8Array(await f.arrayBuffer()))]));
            }, true);""")
        self.drag_file_onto(path, "Corvella")
        dropped = wait_for(lambda: d.execute("return window.__dropped"), message="the drop to reach the page")
        self.assertEqual(dropped, [["Keynote.txt", list(content)]])
        self.assertEqual(d.execute("return location.href"), "corvella://localhost/index.html")

    def test_a_file_dropped_on_the_prompter_window_does_not_open_it(self):
        d = self.driver
        path = self.write("dropped.txt", b"<h1>not a page of ours</h1>")
        self.assertEqual(d.invoke("open_prompter_window"), ["ok", None])
        wait_for(lambda: self.handle_with_label("prompter"), message="the prompter window")
        d.execute("window.__marker = 'still here'")
        self.drag_file_onto(path, "Corvella — Prompter")
        for _ in range(5):
            self.alive()
            self.assertEqual(d.execute("return window.__marker"), "still here")
        self.assertEqual(d.execute("return location.href"), "corvella://localhost/index.html")
        # The prompter window imports nothing, so the drop made nothing readable.
        refused = self.read(path)
        self.assertEqual(refused[0], "error")
        self.assertIn("forbidden path", refused[1])


if __name__ == "__main__":
    unittest.main()
