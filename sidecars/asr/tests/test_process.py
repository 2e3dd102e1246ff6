"""The sidecar as a separate process: exit codes, stdout framing, a silent stderr."""

from __future__ import annotations

import json
import os
import queue
import subprocess
import sys
import threading
import unittest

from fakes import HERE, SCRIPT, WAIT_SECONDS, TempDirMixin, check_wire_line, make_model_dir

# Starts the real script in an interpreter that cannot import vosk or sounddevice,
# whatever happens to be installed on the machine running the tests.
WITHOUT_ENGINES = (
    "import runpy, sys\n"
    "sys.modules['vosk'] = None\n"
    "sys.modules['sounddevice'] = None\n"
    "sys.argv = [sys.argv[1]]\n"
    "runpy.run_path(sys.argv[0], run_name='__main__')\n"
)


def child_env() -> dict:
    # Unbuffered output would hide a missing flush; the program starts the
    # sidecar with whatever environment it has, usually a buffered one.
    env = dict(os.environ)
    env.pop("PYTHONUNBUFFERED", None)
    return env


def run_script(stdin: bytes) -> subprocess.CompletedProcess:
    return subprocess.run(
        [sys.executable, "-c", WITHOUT_ENGINES, SCRIPT],
        input=stdin,
        capture_output=True,
        timeout=WAIT_SECONDS,
        env=child_env(),
    )


class ScriptProcessTest(unittest.TestCase):
    def test_every_command_answers_and_shutdown_exits_zero(self):
        proc = run_script(
            b'{"cmd":"list_devices"}\n'
            b'{"cmd":"start","device_index":null,"model_path":"/nowhere"}\n'
            b"garbage\n"
            b'{"cmd":"shutdown"}\n'
            b'{"cmd":"list_devices"}\n'
        )
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stderr, b"")
        lines = proc.stdout.splitlines(keepends=True)
        messages = [check_wire_line(line) for line in lines]
        self.assertEqual([m["type"] for m in messages], ["error", "error", "error"])
        self.assertIn('"sounddevice"', messages[0]["message"])
        self.assertIn('"vosk" and "sounddevice"', messages[1]["message"])
        self.assertIn("not valid JSON", messages[2]["message"])

    def test_end_of_input_exits_zero_silently(self):
        proc = run_script(b"")
        self.assertEqual((proc.returncode, proc.stdout, proc.stderr), (0, b"", b""))


class LineReader:
    """Reads a child's stdout on a thread so the test can wait for lines with a bound."""

    def __init__(self, stream) -> None:
        self.lines: "queue.Queue[bytes]" = queue.Queue()
        self._thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self._thread.start()

    def _read(self, stream) -> None:
        for line in iter(stream.readline, b""):
            self.lines.put(line)
        self.lines.put(b"")

    def until(self, predicate) -> list:
        seen = []
        while True:
            try:
                line = self.lines.get(timeout=WAIT_SECONDS)
            except queue.Empty:
                raise AssertionError("timed out; saw %r" % seen) from None
            if not line:
                raise AssertionError("output ended; saw %r" % seen)
            seen.append(check_wire_line(line))
            if predicate(seen[-1]):
                return seen


class ListeningProcessTest(TempDirMixin, unittest.TestCase):
    def test_end_of_input_while_listening_stops_cleanly(self):
        model = make_model_dir(self.make_tmp())
        proc = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "fake_sidecar_main.py")],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=child_env(),
        )
        self.addCleanup(proc.stderr.close)
        self.addCleanup(proc.stdout.close)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        reader = LineReader(proc.stdout)
        line = json.dumps({"cmd": "start", "device_index": 1, "model_path": model}, separators=(",", ":"))
        proc.stdin.write(line.encode() + b"\n")
        proc.stdin.flush()
        seen = reader.until(lambda m: m == {"type": "result", "text": "hi there"})
        self.assertIn({"type": "partial", "text": "hi"}, seen)
        proc.stdin.close()
        self.assertEqual(proc.wait(timeout=WAIT_SECONDS), 0)
        rest = reader.until(lambda m: m.get("message") == "Listening stopped")
        self.assertEqual(rest[-1], {"type": "status", "message": "Listening stopped"})
        self.assertEqual(proc.stderr.read(), b"")


if __name__ == "__main__":
    unittest.main()
