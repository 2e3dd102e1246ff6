"""Shared set-up of the end-to-end tests: the built program, a display, a driver."""
import os
import subprocess
import unittest

from webdriver import Driver, wait_for

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.path.abspath(os.environ.get("CORVELLA_BINARY", os.path.join(ROOT, "build", "default", "src", "app", "corvella")))


def x_windows():
    """Top-level X windows as (name, width, height, x, y), read from the X server itself."""
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, check=True).stdout
    windows = []
    for line in out.splitlines():
        line = line.strip()
        if not line.startswith("0x") or '"' not in line:
            continue
        name = line.split('"')[1]
        geometry = line.rsplit(")", 1)[-1].strip().split()[0] if ")" in line else ""
        # geometry reads "WxH+X+Y"
        try:
            size, x, y = geometry.replace("-", "+-").split("+")[0], *geometry.replace("-", "+-").split("+")[1:3]
            w, h = size.split("x")
            windows.append((name, int(w), int(h), int(x), int(y)))
        except ValueError:
            continue
    return windows


def x_properties(window_name, *names):
    """xprop's lines for these properties of the top-level window with this name."""
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, check=True).stdout
    ids = [line.split()[0] for line in out.splitlines() if f'"{window_name}":' in line]
    if len(ids) != 1:
        raise AssertionError(f"{len(ids)} windows named {window_name!r}")
    return subprocess.run(["xprop", "-id", ids[0], *names], capture_output=True, text=True, check=True).stdout


class ProgramTest(unittest.TestCase):
    """Starts the program under WebKitWebDriver for each test and ends it after."""

    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("needs an X display (run through tests/e2e/run.sh)")
        self.assertTrue(os.access(BINARY, os.X_OK), f"{BINARY} is not built")
        self.driver = Driver(BINARY, cwd=self.working_folder())
        self.addCleanup(self.driver.quit)
        wait_for(lambda: self.driver.execute("return document.readyState") == "complete", message="the page to load")

    def working_folder(self):
        return ROOT

    def handle_with_label(self, label):
        """The window handle whose page has this label, switching to it."""
        for handle in self.driver.handles():
            self.driver.switch(handle)
            if self.driver.execute("return window.__CORVELLA__ && window.__CORVELLA__.label") == label:
                return handle
        return None
