"""A small WebDriver client for driving the real program through WebKitWebDriver.

Only the standard library: the end-to-end tests run wherever the program builds.
"""
import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request


class WebDriverError(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(condition, timeout=15.0, interval=0.05, message="condition"):
    """Polls `condition` until it returns a truthy value or the bound runs out."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = condition()
            if value:
                return value
        except Exception as error:  # the page may not be ready yet
            last_error = error
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {message}" + (f" (last error: {last_error})" if last_error else ""))


def helper_binary(program, name):
    """A test helper program built with the tests, found from the program's place in its build folder."""
    return os.path.normpath(os.path.join(os.path.dirname(program), "..", "..", "tests", "e2e", name))


class Driver:
    """One WebKitWebDriver process and one session of the program."""

    def __init__(self, binary, env=None, cwd=None):
        self.port = free_port()
        self.log = open(os.environ.get("CORVELLA_E2E_DRIVER_LOG", os.devnull), "ab")
        self.process = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}"], stdout=self.log, stderr=self.log, env=env, cwd=cwd)
        self.base = f"http://127.0.0.1:{self.port}"
        wait_for(self._ready, message="WebKitWebDriver to listen")
        self.binary = binary
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": []}}}}
        self.session = self._request("POST", "/session", caps)["sessionId"]

    def _ready(self):
        try:
            return self._request("GET", "/status", timeout=1).get("ready", True) is not None
        except (urllib.error.URLError, ConnectionError, OSError):
            return False

    def _request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                payload = json.loads(resp.read() or b"{}")
        except urllib.error.HTTPError as error:
            payload = json.loads(error.read() or b"{}")
            value = payload.get("value", {})
            raise WebDriverError(f"{value.get('error')}: {value.get('message')}") from None
        return payload.get("value", payload)

    def cmd(self, method, path, body=None):
        return self._request(method, f"/session/{self.session}{path}", body)

    # ---- windows
    def handles(self):
        return self.cmd("GET", "/window/handles")

    def current(self):
        return self.cmd("GET", "/window")

    def switch(self, handle):
        self.cmd("POST", "/window", {"handle": handle})

    def title(self):
        return self.cmd("GET", "/title")

    # ---- scripts
    def execute(self, script, *args):
        return self.cmd("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        return self.cmd("POST", "/execute/async", {"script": script, "args": list(args)})

    def invoke(self, command, args=None):
        """Invokes a native command through the page bridge: ("ok", value) or ("error", value)."""
        return self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__CORVELLA__.invoke(arguments[0], arguments[1])"
            ".then(v => done(['ok', v]), e => done(['error', e]));",
            command, {} if args is None else args)

    # ---- input
    def perform_actions(self, *sources):
        """Real input through the driver: each source is a WebDriver input source with its actions."""
        self.cmd("POST", "/actions", {"actions": list(sources)})

    def release_actions(self):
        self.cmd("DELETE", "/actions")

    def screenshot(self, path):
        """The current window as it shows on the X screen, taken by the helper built beside the program."""
        rect = self.cmd("GET", "/window/rect")
        tool = helper_binary(self.binary, "corvella-window-shot")
        subprocess.run([tool, path, *(str(int(rect[k])) for k in ("x", "y", "width", "height"))],
                       check=True, timeout=30, capture_output=True)

    def quit(self):
        try:
            self._request("DELETE", f"/session/{self.session}", timeout=10)
        except Exception:
            pass
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.log.close()
