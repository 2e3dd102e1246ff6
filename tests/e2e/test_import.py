"""Script import in the real program: the page's readings in WebKitGTK's own
engine (pdf.js and its worker from the embedded assets, mammoth), by drop and
through the native open-file dialog and whole-file read."""
import base64
import os
import queue
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

from documents import DROP_SCRIPT, make_docx, make_pdf
from harness import BINARY, ProgramTest, x_windows
from webdriver import helper_binary, wait_for


PDF = make_pdf([["One two"], [], ["Three"]])
DOCX = make_docx(["Hello", "World"])


# Records every worker the page starts and ends, and worker errors, so the
# test sees where pdf.js gets its worker from and that none is left running.
WORKER_SPY = """
window.__workers = [];
const Base = window.Worker;
window.Worker = class extends Base {
  constructor(url, options) {
    super(url, options);
    const record = { url: String(url), type: options && options.type, terminated: false, errors: [] };
    window.__workers.push(record);
    this.addEventListener("error", (e) => record.errors.push(String(e.message)));
    this._record = record;
  }
  terminate() {
    this._record.terminated = true;
    super.terminate();
  }
};
"""


class ImportTest(ProgramTest):
    def shown(self):
        """The script and status line as the control window last broadcast them."""
        kind, state = self.driver.invoke("get_sync_state")
        self.assertEqual(kind, "ok")
        return (state or {}).get("script"), (state or {}).get("statusMessage")

    def wait_for_import(self, script, status):
        wait_for(lambda: self.shown() == (script, status), timeout=30,
                 message=f"the import of {status!r} (shown: {self.shown()!r})")
        self.assertEqual(self.driver.execute("return document.querySelector('textarea').value"), script)

    def drop(self, *files, target=".control-layout"):
        encoded = [[name, base64.b64encode(data).decode("ascii")] for name, data in files]
        return self.driver.execute(DROP_SCRIPT, target, encoded)

    def wait_for_page(self):
        wait_for(lambda: self.driver.execute("return !!document.querySelector('.control-layout textarea')"),
                 message="the control window")
        wait_for(lambda: self.shown()[0], message="the first broadcast")

    def fetch_text(self, path):
        return self.driver.execute_async(
            "const done = arguments[1]; fetch(arguments[0]).then((r) => r.text()).then(done, (e) => done(String(e)));",
            path)


class DropInEngineTest(ImportTest):
    def test_pdf_library_is_embedded_apart_from_the_page_script(self):
        main = self.fetch_text(self.driver.execute("return document.querySelector('script[type=module]').src"))
        chunk = re.search(r"pdf-[a-z0-9]+\.js", main)
        self.assertIsNotNone(chunk, "the page script names no PDF module")
        # A text of pdf.js itself: in its own module, not in the page's script.
        self.assertNotIn("Setting up fake worker", main)
        self.assertIn("Setting up fake worker", self.fetch_text(f"/assets/{chunk.group(0)}"))

    def test_dropped_pdf_and_docx_are_read_in_the_engine(self):
        self.wait_for_page()
        self.driver.execute(WORKER_SPY)

        self.assertTrue(self.drop(("Keynote.PDF", PDF), ("other.txt", b"other")))
        self.wait_for_import("One two\nThree", "Imported Keynote.PDF")
        workers = self.driver.execute("return window.__workers")
        self.assertEqual(len(workers), 1, workers)
        self.assertRegex(workers[0]["url"], r"^corvella://localhost/assets/pdf\.worker-[a-z0-9]+\.mjs$")
        self.assertEqual((workers[0]["type"], workers[0]["errors"]), ("module", []))

        self.drop(("Speech.docx", DOCX))
        self.wait_for_import("Hello\n\nWorld", "Imported Speech.docx")
        if os.environ.get("CORVELLA_E2E_SCREENSHOTS"):
            self.driver.screenshot(os.path.join(os.environ["CORVELLA_E2E_SCREENSHOTS"], "import-docx.png"))

        # A text file under a Word name fails in mammoth, and the script stays.
        self.drop(("notes.docx", b"just words"))
        wait_for(lambda: (self.shown()[1] or "").startswith(
            "Import failed: Error: Can't find end of central directory"), message="mammoth's failure")
        self.assertEqual(self.shown()[0], "Hello\n\nWorld")

    def test_every_pdf_worker_is_ended(self):
        # Without this each import would leave a worker and its document in
        # memory for the rest of the show.
        self.wait_for_page()
        self.driver.execute(WORKER_SPY)
        for n in range(4):
            self.drop((f"take{n}.pdf", make_pdf([[f"Take {n}"]])))
            self.wait_for_import(f"Take {n}", f"Imported take{n}.pdf")
        self.drop(("broken.pdf", b"not a pdf at all"))
        wait_for(lambda: self.shown()[1] == "Import failed: InvalidPDFException: Invalid PDF structure.",
                 timeout=30, message="the broken PDF's failure")
        self.assertEqual(self.shown()[0], "Take 3")
        workers = wait_for(lambda: (lambda w: len(w) == 5 and all(x["terminated"] for x in w) and w)(
            self.driver.execute("return window.__workers")), message="every worker to be ended")
        self.assertEqual(sum(len(w["errors"]) for w in workers), 0)


CHOOSER_TITLE = "Open File"


def wait_for_quietly(condition, timeout):
    try:
        return wait_for(condition, timeout=timeout)
    except AssertionError:
        return False


def native_import_available(driver):
    kind, value = driver.invoke("plugin:fs|read_file", {"path": "/nonexistent/never-picked"})
    # A build without them answers that the command does not exist.
    return not (kind == "error" and str(value).startswith("Command ") and str(value).endswith(" not found"))


def recent_list(*entries):
    """The desktop's recently-used list as another program writes it: (file, program, time of use) each."""
    bookmarks = "".join(f"""
  <bookmark href="file://{path}" added="{when}.000000Z" modified="{when}.000000Z" visited="{when}.000000Z">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="application/vnd.oasis.opendocument.text"/>
        <bookmark:applications>
          <bookmark:application name="{program}" exec="&apos;{program.lower()} %u&apos;" modified="{when}Z" count="1"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>""" for path, program, when in entries)
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0"
      xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info"
>{bookmarks}
</xbel>
"""


def moment(days_ago):
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(time.time() - days_ago * 86400))


# Another program's entry in the desktop's recently-used list, which the
# program must leave as it is.
OTHER_PROGRAMS_RECENT = recent_list(("/tmp/letter.odt", "Writer", "2024-01-02T03:04:05"))


class DialogImportTest(ImportTest):
    """Through the native GTK file chooser, typed into with xdotool."""

    def setUp(self):
        self.data_home = tempfile.mkdtemp(prefix="corvella-data-home-")
        self.addCleanup(shutil.rmtree, self.data_home, ignore_errors=True)
        previous = os.environ.get("XDG_DATA_HOME")
        os.environ["XDG_DATA_HOME"] = self.data_home
        self.addCleanup(lambda: os.environ.pop("XDG_DATA_HOME") if previous is None
                        else os.environ.update(XDG_DATA_HOME=previous))
        super().setUp()
        if not shutil.which("xdotool"):
            self.skipTest("needs xdotool")
        if not native_import_available(self.driver):
            self.skipTest("this build has no native open-file dialog and file read")
        self.folder = tempfile.mkdtemp(prefix="corvella-import-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def answer_chooser(self, keys, message):
        """Clicks "Import…", waits for the chooser and sends it `keys` (each an xdotool command) until it closes."""
        self.driver.execute(
            "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Import…').click()")
        chooser = wait_for(lambda: self.find_window(CHOOSER_TITLE), message="the file chooser")

        def send():
            # Keys sent while the chooser is still settling can be lost, so
            # the whole answer is repeated until the chooser takes it.
            if self.find_window(CHOOSER_TITLE):
                # There is no window manager under the test server to hand the focus over.
                subprocess.run(["xdotool", "windowfocus", "--sync", chooser], check=False)
                for command in keys:
                    subprocess.run(["xdotool", *command], check=True)
            return wait_for_quietly(lambda: not self.find_window(CHOOSER_TITLE), timeout=3)

        wait_for(send, timeout=30, interval=0, message=message)

    def choose_in_dialog(self, path):
        self.answer_chooser([["key", "--clearmodifiers", "ctrl+l", "ctrl+a"], ["type", "--delay", "15", path],
                             ["key", "Return"]], "the chooser to take the path")

    def cancel_dialog(self):
        self.answer_chooser([["key", "--clearmodifiers", "Escape"]], "the chooser to be cancelled")

    @staticmethod
    def find_window(name):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(name)}$"],
                             capture_output=True, text=True).stdout.split()
        return out[0] if out else None

    def write(self, name, data):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_a_pick_leaves_no_recently_used_entry(self):
        # The desktop's list lives in the data home, which the program
        # inherits through the driver; a fresh one shows whatever it adds.
        self.wait_for_page()
        recent = os.path.join(self.data_home, "recently-used.xbel")
        with open(recent, "w") as f:
            f.write(OTHER_PROGRAMS_RECENT)
        self.choose_in_dialog(self.write("Talk.txt", b"Good evening"))
        self.wait_for_import("Good evening", "Imported Talk.txt")
        self.choose_in_dialog(self.write("Second.txt", b"And again"))
        self.wait_for_import("And again", "Imported Second.txt")
        # The list is written a quarter of a second after a change, on the
        # program's loop; a write would show within this bound.
        def listed():
            with open(recent) as f:
                return f.read()
        written = wait_for_quietly(lambda: listed() != OTHER_PROGRAMS_RECENT, timeout=3)
        self.assertFalse(written, listed())

    def check_the_recent_list_outlives_the_program(self, end_program):
        """Picks and cancels in the dialog while another program keeps the list, then ends the program.

        The program may never write the list: when it ends, the list is
        exactly what the other program last wrote, entries older than a
        month included.
        """
        self.wait_for_page()
        recent = os.path.join(self.data_home, "recently-used.xbel")
        others = [("/tmp/letter.odt", "Writer", moment(400)), ("/tmp/budget.ods", "Sheets", moment(2))]
        with open(recent, "w") as f:
            f.write(recent_list(*others))
        self.choose_in_dialog(self.write("Talk.txt", b"Good evening"))
        self.wait_for_import("Good evening", "Imported Talk.txt")
        self.cancel_dialog()
        self.assertEqual(self.shown(), ("Good evening", "Imported Talk.txt"))

        # The other program writes the whole list anew, as GLib does: a new
        # file renamed over the old one.
        last_written = recent_list(*others, ("/tmp/minutes.odt", "Writer", moment(0)))
        with open(recent + ".new", "w") as f:
            f.write(last_written)
        os.replace(recent + ".new", recent)
        written = os.stat(recent)

        running = lambda: subprocess.run(["pgrep", "-f", "-x", BINARY], capture_output=True).returncode == 0
        self.assertTrue(running())
        end_program()
        wait_for(lambda: not running(), message="the program to end")
        with open(recent) as f:
            self.assertEqual(f.read(), last_written)
        now = os.stat(recent)
        self.assertEqual((now.st_ino, now.st_mtime_ns), (written.st_ino, written.st_mtime_ns))

    def test_the_close_button_leaves_the_recent_list_as_other_programs_wrote_it(self):
        def press_close_button():
            window = wait_for(lambda: self.find_window("Corvella"), message="the control window")
            subprocess.run([helper_binary(BINARY, "corvella-window-close"), window], check=True, timeout=10)

        self.check_the_recent_list_outlives_the_program(press_close_button)

    def test_the_end_of_a_webdriver_session_leaves_the_recent_list_as_other_programs_wrote_it(self):
        self.check_the_recent_list_outlives_the_program(self.driver.quit)

    def test_dialog_imports_a_pdf_and_a_docx(self):
        self.wait_for_page()
        self.choose_in_dialog(self.write("Keynote.pdf", PDF))
        self.wait_for_import("One two\nThree", "Imported Keynote.pdf")

        self.choose_in_dialog(self.write("Speech.docx", DOCX))
        self.wait_for_import("Hello\n\nWorld", "Imported Speech.docx")
        if os.environ.get("CORVELLA_E2E_SCREENSHOTS"):
            self.driver.screenshot(os.path.join(os.environ["CORVELLA_E2E_SCREENSHOTS"], "import-dialog.png"))


def drag_source_binary():
    return helper_binary(BINARY, "corvella-drag-source")


class OperatingSystemDropTest(ImportTest):
    """A file dragged from another program and dropped on the control window."""

    def setUp(self):
        super().setUp()
        if not shutil.which("xdotool"):
            self.skipTest("needs xdotool")
        if not os.access(drag_source_binary(), os.X_OK):
            self.skipTest("the drag-source helper is not built")
        self.folder = tempfile.mkdtemp(prefix="corvella-drop-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def start_drag_source(self, path, x, y, *more):
        helper = subprocess.Popen([drag_source_binary(), path, str(x), str(y), *more], stdout=subprocess.PIPE, text=True)
        self.addCleanup(helper.wait, 10)
        self.addCleanup(helper.terminate)
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(line) for line in helper.stdout], daemon=True).start()
        wait_for(lambda: lines.get(timeout=0.1).strip() == "ready", message="the drag source's window")
        return lines

    def sidebar_point(self):
        # The control window sits at the screen's top left (no window manager
        # moves it), so page coordinates are screen coordinates.
        (window_x, window_y), = [(x, y) for name, _w, _h, x, y in x_windows() if name == "Corvella"]
        left, top, width, height = self.driver.execute(
            "const r = document.querySelector('.sidebar').getBoundingClientRect();"
            "return [r.left, r.top, r.width, r.height];")
        return window_x + int(left + width / 2), window_y + int(top + height / 2)

    def drop_from_desktop(self, *paths):
        """Drags the files from the helper onto the sidebar and lets go; returns once the drag has ended."""
        lines = self.start_drag_source(paths[0], 1400, 300, *paths[1:])
        self.drag((1500, 400), self.sidebar_point())
        wait_for(lambda: lines.get(timeout=0.1).strip() == "ended", message="the drag to end")

    def read(self, path):
        return self.driver.invoke("plugin:fs|read_file", {"path": path})

    def test_a_drop_of_two_files_reads_the_first_only(self):
        self.wait_for_page()
        first = os.path.join(self.folder, "Opening.txt")
        second = os.path.join(self.folder, "Closing.txt")
        for path, text in [(first, "Good evening"), (second, "Good night")]:
            with open(path, "w") as f:
                f.write(text)
        self.drop_from_desktop(first, second)
        self.wait_for_import("Good evening", "Imported Opening.txt")
        self.assertEqual(self.read(first)[0], "ok")
        refused = self.read(second)
        self.assertEqual(refused[0], "error")
        self.assertIn("forbidden path", refused[1])

    def test_a_refused_drop_says_why_and_keeps_the_script(self):
        self.wait_for_page()
        script = self.shown()[0]
        large = os.path.join(self.folder, "Recording.txt")
        with open(large, "wb") as f:
            f.truncate(200 * 1024 * 1024)  # sparse: nothing is written
        folder = os.path.join(self.folder, "Scripts")
        os.mkdir(folder)
        for path in [large, folder]:
            with self.subTest(path=os.path.basename(path)):
                self.drop_from_desktop(path)
                # The same reason as the file read gives for a pick of it.
                kind, reason = self.read(path)
                self.assertEqual(kind, "error")
                self.assertNotIn("forbidden path", reason)
                self.wait_for_import(script, f"Import failed: {reason}")
                if os.environ.get("CORVELLA_E2E_SCREENSHOTS"):
                    self.driver.screenshot(os.path.join(os.environ["CORVELLA_E2E_SCREENSHOTS"],
                                                        f"refused-drop-{os.path.basename(path)}.png"))

    def drag(self, start, end, steps=12):
        subprocess.run(["xdotool", "mousemove", "--sync", str(start[0]), str(start[1]), "mousedown", "1"], check=True)
        for step in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * step // steps
            y = start[1] + (end[1] - start[1]) * step // steps
            subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True)
        subprocess.run(["xdotool", "mouseup", "1"], check=True)

    def test_file_dropped_on_the_sidebar_is_imported(self):
        self.wait_for_page()
        path = os.path.join(self.folder, "Keynote.pdf")
        with open(path, "wb") as f:
            f.write(PDF)
        # The control window sits at the screen's top left (no window manager
        # moves it), so page coordinates are screen coordinates.
        (window_x, window_y), = [(x, y) for name, _w, _h, x, y in x_windows() if name == "Corvella"]
        left, top, width, height = self.driver.execute(
            "const r = document.querySelector('.sidebar').getBoundingClientRect();"
            "return [r.left, r.top, r.width, r.height];")
        target = (window_x + int(left + width / 2), window_y + int(top + height / 2))
        self.start_drag_source(path, 1400, 300)
        self.drag((1500, 400), target)
        self.wait_for_import("One two\nThree", "Imported Keynote.pdf")
        # The window still shows our page: the drop was not opened as a document.
        self.assertEqual(self.driver.execute("return location.href"), "corvella://localhost/index.html")


if __name__ == "__main__":
    unittest.main()
