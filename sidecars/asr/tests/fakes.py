"""Stand-ins for vosk and sounddevice, and a harness that drives the sidecar's main loop."""

from __future__ import annotations

import json
import os
import struct
import sys
import tempfile
import threading
import types
from typing import Any, Callable, Iterable, Optional

HERE = os.path.dirname(os.path.abspath(__file__))
SIDECAR_DIR = os.path.dirname(HERE)
SCRIPT = os.path.join(SIDECAR_DIR, "asr_sidecar.py")
if SIDECAR_DIR not in sys.path:
    sys.path.insert(0, SIDECAR_DIR)

import asr_sidecar  # noqa: E402

WAIT_SECONDS = 10.0


def pcm(value: int, frames: int) -> bytes:
    """`frames` mono 16-bit little-endian samples of one constant value."""
    return struct.pack("<%dh" % frames, *([value] * frames))


# --------------------------------------------------------------------------
# vosk


class FakeRecognizer:
    """Plays a script: one step per AcceptWaveform call.

    A step is ("partial", text) or ("result", text); once the script is used up
    the recogniser hears silence."""

    def __init__(self, model: Any, rate: float, steps: list, final: str) -> None:
        self.model = model
        self.rate = rate
        self._steps = list(steps)
        self._final = final
        self._partial = ""
        self._result = ""
        self.chunks: list[bytes] = []

    def AcceptWaveform(self, data: bytes) -> bool:
        self.chunks.append(bytes(data))
        kind, text = self._steps.pop(0) if self._steps else ("partial", "")
        if kind == "result":
            self._result, self._partial = text, ""
            return True
        if kind == "raise":
            raise RuntimeError(text)
        self._partial = text
        return False

    # Vosk hands back UTF-8 JSON text with non-ASCII letters unescaped.
    def Result(self) -> str:
        return json.dumps({"text": self._result}, ensure_ascii=False)

    def PartialResult(self) -> str:
        return json.dumps({"partial": self._partial}, ensure_ascii=False)

    def FinalResult(self) -> str:
        text, self._final = self._final, ""
        return json.dumps({"text": text}, ensure_ascii=False)


def make_fake_vosk(steps: Optional[list] = None, final: str = "", model_error: Optional[str] = None):
    mod = types.ModuleType("vosk")
    mod.log_levels = []
    mod.models = []
    mod.recognizers = []
    mod.steps = steps or []

    def SetLogLevel(level: int) -> None:
        mod.log_levels.append(level)

    class Model:
        def __init__(self, path: str) -> None:
            if model_error is not None:
                raise Exception(model_error)
            self.path = path
            mod.models.append(path)

    def KaldiRecognizer(model: Any, rate: float) -> FakeRecognizer:
        rec = FakeRecognizer(model, rate, mod.steps, final)
        mod.steps = []
        mod.recognizers.append(rec)
        return rec

    mod.SetLogLevel = SetLogLevel
    mod.Model = Model
    mod.KaldiRecognizer = KaldiRecognizer
    return mod


# --------------------------------------------------------------------------
# sounddevice


DEFAULT_DEVICES = [
    {"name": "HDMI Output", "index": 0, "max_input_channels": 0, "max_output_channels": 2, "default_samplerate": 48000.0},
    {"name": "USB Mic", "index": 1, "max_input_channels": 1, "max_output_channels": 0, "default_samplerate": 16000.0},
    {"name": "Mikrofon Gr\u00f6\u00dfe", "index": 2, "max_input_channels": 2, "max_output_channels": 2, "default_samplerate": 16000.0},
]


class FakeStream:
    """A capture stream that plays its chunks on a thread of its own once started."""

    def __init__(self, mod: Any, kwargs: dict) -> None:
        self.mod = mod
        self.kwargs = kwargs
        self.started = threading.Event()
        self.stopped = threading.Event()
        self.closed = threading.Event()
        self._thread: Optional[threading.Thread] = None

    def start(self) -> None:
        if self.mod.start_error is not None:
            raise self.mod.PortAudioError(self.mod.start_error)
        self.started.set()
        self._thread = threading.Thread(target=self._play, daemon=True)
        self._thread.start()

    def _play(self) -> None:
        callback = self.kwargs["callback"]
        for chunk in self.mod.chunks:
            if self.stopped.is_set():
                return
            callback(chunk, len(chunk) // 2, None, None)
        if self.mod.finish_after_chunks and not self.stopped.is_set():
            self.kwargs["finished_callback"]()

    def stop(self) -> None:
        self.stopped.set()
        if self._thread is not None:
            self._thread.join(WAIT_SECONDS)
        # PortAudio reports the end of a stream after a deliberate stop too.
        self.kwargs["finished_callback"]()

    def close(self) -> None:
        self.closed.set()


def make_fake_sounddevice(
    devices: Optional[list] = None,
    default_index: Optional[int] = 2,
    chunks: Iterable[bytes] = (),
    finish_after_chunks: bool = False,
    open_error: Optional[str] = None,
    start_error: Optional[str] = None,
):
    mod = types.ModuleType("sounddevice")
    mod.devices = DEFAULT_DEVICES if devices is None else devices
    mod.chunks = list(chunks)
    mod.finish_after_chunks = finish_after_chunks
    mod.start_error = start_error
    mod.streams = []

    class PortAudioError(Exception):
        pass

    def query_devices(device: Any = None, kind: Any = None):
        if kind == "input":
            if default_index is None:
                raise PortAudioError("Error querying device -1")
            return dict(mod.devices[default_index])
        return [dict(d) for d in mod.devices]

    def RawInputStream(**kwargs: Any) -> FakeStream:
        if open_error is not None:
            raise PortAudioError(open_error)
        stream = FakeStream(mod, kwargs)
        mod.streams.append(stream)
        return stream

    mod.PortAudioError = PortAudioError
    mod.query_devices = query_devices
    mod.RawInputStream = RawInputStream
    return mod


def importer(modules: dict, broken: Optional[dict] = None) -> Callable[[str], Any]:
    """An import function that knows only `modules`; `broken` maps names to import-time OSErrors."""

    def do_import(name: str) -> Any:
        if broken and name in broken:
            raise OSError(broken[name])
        if name not in modules:
            raise ModuleNotFoundError("No module named %r" % name, name=name)
        return modules[name]

    return do_import


def make_model_dir(parent: str, name: str = "vosk-model-small-en-us-0.15") -> str:
    path = os.path.join(parent, name)
    os.makedirs(os.path.join(path, "am"))
    os.makedirs(os.path.join(path, "conf"))
    with open(os.path.join(path, "am", "final.mdl"), "wb") as f:
        f.write(b"\0")
    return path


# --------------------------------------------------------------------------
# Driving the main loop


def check_wire_line(line: bytes) -> dict:
    """Fails unless `line` is one compact ASCII JSON object ended by a single line feed."""
    assert line.endswith(b"\n") and line.count(b"\n") == 1, line
    text = line[:-1].decode("ascii")
    value = json.loads(text)
    assert isinstance(value, dict), line
    assert json.dumps(value, separators=(",", ":"), ensure_ascii=True) == text, line
    assert isinstance(value.get("type"), str), line
    return value


class Collector:
    """The sidecar's stdout: records every written line and lets tests wait for messages."""

    def __init__(self) -> None:
        self._cond = threading.Condition()
        self._pending = b""
        self.lines: list[bytes] = []

    def write(self, data: bytes) -> int:
        with self._cond:
            self._pending += data
            while b"\n" in self._pending:
                line, self._pending = self._pending.split(b"\n", 1)
                self.lines.append(line + b"\n")
            self._cond.notify_all()
        return len(data)

    def flush(self) -> None:
        pass

    @property
    def messages(self) -> list[dict]:
        with self._cond:
            return [json.loads(line) for line in self.lines]

    def wait_for(self, predicate: Callable[[list], bool], what: str = "messages") -> list[dict]:
        with self._cond:
            ok = self._cond.wait_for(
                lambda: predicate([json.loads(line) for line in self.lines]), timeout=WAIT_SECONDS
            )
            seen = [json.loads(line) for line in self.lines]
        if not ok:
            raise AssertionError("timed out waiting for %s; saw %r" % (what, seen))
        return seen

    def wait_count(self, kind: str, count: int) -> list[dict]:
        return self.wait_for(
            lambda ms: sum(1 for m in ms if m.get("type") == kind) >= count, "%d %r messages" % (count, kind)
        )


class Harness:
    """Runs asr_sidecar.run on a thread, fed through a real pipe."""

    def __init__(self, vosk: Any = None, sounddevice: Any = None, broken: Optional[dict] = None) -> None:
        modules = {}
        if vosk is not None:
            modules["vosk"] = vosk
        if sounddevice is not None:
            modules["sounddevice"] = sounddevice
        imp = importer(modules, broken)
        self.out = Collector()
        read_fd, self._write_fd = os.pipe()
        self._stdin = os.fdopen(read_fd, "rb")
        self.exit_code: Optional[int] = None
        self._thread = threading.Thread(
            target=self._main,
            args=(asr_sidecar.VoskSpeech(imp), asr_sidecar.SoundDeviceAudio(imp)),
            daemon=True,
        )
        self._thread.start()

    def _main(self, speech: Any, audio: Any) -> None:
        self.exit_code = asr_sidecar.run(self._stdin, self.out, speech, audio)

    def send_raw(self, data: bytes) -> None:
        view = memoryview(data)
        while view:
            view = view[os.write(self._write_fd, view):]

    def send(self, command: Any) -> None:
        self.send_raw(json.dumps(command).encode("utf-8") + b"\n")

    def close_input(self) -> None:
        if self._write_fd >= 0:
            os.close(self._write_fd)
            self._write_fd = -1

    def finish(self) -> Optional[int]:
        """Waits (bounded) for the main loop to return; returns its exit code."""
        self._thread.join(WAIT_SECONDS)
        assert not self._thread.is_alive(), "sidecar main loop did not return"
        return self.exit_code

    def cleanup(self) -> None:
        self.close_input()
        self._thread.join(WAIT_SECONDS)
        self._stdin.close()


class TempDirMixin:
    def make_tmp(self) -> str:
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        return tmp.name
