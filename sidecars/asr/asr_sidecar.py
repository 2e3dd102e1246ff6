#!/usr/bin/env python3
"""Corvella speech sidecar.

Reads one JSON command per line on standard input and answers with one
compact, ASCII-only JSON object per line on standard output:

    {"cmd":"list_devices"}                       -> {"type":"devices","devices":[{"index":0,"name":"..."}]}
    {"cmd":"start","model_path":"...","device_index":null}
                                                 -> "status", then "partial", "result", "level" while listening
    {"cmd":"stop"}                               -> stops listening, keeps running
    {"cmd":"shutdown"} or end of input           -> stops listening and exits 0

Every failure is an {"type":"error","message":"..."} line whose message says
what the operator should do; nothing here ends the process except shutdown or
the end of input.

Vosk and sounddevice are imported lazily, inside the two engine classes, so the
protocol runs (and is tested) with fake engines where neither is installed.
"""

from __future__ import annotations

import array
import importlib
import json
import math
import operator
import os
import queue
import sys
import threading
from dataclasses import dataclass
from typing import Any, BinaryIO, Callable, Iterable, Optional

SCRIPT_DIR = os.path.dirname(os.path.abspath(__file__))
MODELS_DIR = os.path.join(SCRIPT_DIR, "models")
VENV_DIR = os.path.join(SCRIPT_DIR, ".venv")
REQUIREMENTS = os.path.join(SCRIPT_DIR, "requirements.txt")

MODEL_DOWNLOAD_URL = "https://alphacephei.com/vosk/models"
SUGGESTED_MODEL = "vosk-model-small-en-us-0.15"

# Length of audio behind one "level" message; the meter wants several a second.
LEVEL_WINDOW_SECONDS = 0.1
# Audio block handed from the capture callback to the recogniser.
BLOCK_SECONDS = 0.1
# About ten seconds of audio may wait for the recogniser before blocks are dropped,
# so a recogniser that falls behind cannot grow memory without bound.
MAX_QUEUED_BLOCKS = 100
# A command line longer than this is refused rather than read into memory whole.
MAX_COMMAND_BYTES = 1 << 20
FALLBACK_SAMPLE_RATE = 16000
WORKER_JOIN_SECONDS = 5.0

Importer = Callable[[str], Any]


class SidecarError(Exception):
    """A failure whose text is shown to the operator as it stands."""


# --------------------------------------------------------------------------
# Output


class Emitter:
    """Writes one message per line; the lock keeps lines from different threads whole."""

    def __init__(self, out: BinaryIO) -> None:
        self._out = out
        self._lock = threading.Lock()
        self._broken = False

    def emit(self, message: dict) -> None:
        line = json.dumps(message, separators=(",", ":"), ensure_ascii=True) + "\n"
        data = line.encode("ascii")
        with self._lock:
            if self._broken:
                return
            try:
                self._out.write(data)
                self._out.flush()
            except (BrokenPipeError, ValueError, OSError):
                # The reader has gone (or closed our stdout); there is nobody left
                # to tell, so stop writing instead of failing on every message.
                self._broken = True

    def error(self, message: str) -> None:
        self.emit({"type": "error", "message": message})

    def status(self, message: str) -> None:
        self.emit({"type": "status", "message": message})


# --------------------------------------------------------------------------
# Operator guidance


def _venv_python() -> str:
    if os.name == "nt":
        return os.path.join(VENV_DIR, "Scripts", "python.exe")
    return os.path.join(VENV_DIR, "bin", "python")


def missing_modules_message(names: list[str], details: list[str]) -> str:
    quoted = " and ".join('"%s"' % n for n in names)
    plural = "modules" if len(names) > 1 else "module"
    text = (
        "Speech recognition needs the Python %s %s, which this interpreter (%s) cannot import. "
        "Set up the sidecar environment: python3 -m venv %s, then %s -m pip install -r %s "
        "(see sidecars/asr/README.md), and start voice follow again."
        % (plural, quoted, sys.executable or "python", VENV_DIR, _venv_python(), REQUIREMENTS)
    )
    if details:
        text += " Import error: " + "; ".join(details)
    return text


def download_hint() -> str:
    return (
        "Download a Vosk model (for example %s) from %s, unpack it into %s so that "
        "%s holds the model's files (am, conf, graph, ...), and enter that folder in the \"Vosk model path\" field."
        % (SUGGESTED_MODEL, MODEL_DOWNLOAD_URL, MODELS_DIR, os.path.join(MODELS_DIR, SUGGESTED_MODEL))
    )


def _is_vosk_model(path: str) -> bool:
    # Vosk accepts both layouts: am/final.mdl (current models) and final.mdl at the top.
    return os.path.isfile(os.path.join(path, "am", "final.mdl")) or os.path.isfile(
        os.path.join(path, "final.mdl")
    )


def check_model_folder(path: str) -> None:
    """Raises SidecarError with advice when `path` cannot be a Vosk model folder."""
    if not path.strip():
        raise SidecarError("No speech model folder was given. " + download_hint())
    if not os.path.exists(path):
        raise SidecarError("Speech model folder %s does not exist. %s" % (path, download_hint()))
    if not os.path.isdir(path):
        raise SidecarError("Speech model path %s is a file, not a folder. %s" % (path, download_hint()))
    if _is_vosk_model(path):
        return
    # Unpacking an archive into a folder of the same name leaves the model one level down.
    try:
        children = sorted(
            os.path.join(path, name)
            for name in os.listdir(path)
            if os.path.isdir(os.path.join(path, name))
        )
    except OSError as exc:
        raise SidecarError("Cannot read speech model folder %s: %s" % (path, exc)) from None
    nested = [child for child in children if _is_vosk_model(child)]
    if len(nested) == 1:
        raise SidecarError(
            "Speech model folder %s holds no model itself, but %s does: enter that folder in the "
            "\"Vosk model path\" field, or move its contents up one level." % (path, nested[0])
        )
    raise SidecarError(
        "Folder %s is not a Vosk model (it has no am/final.mdl). %s" % (path, download_hint())
    )


def _broken_module(name: str, exc: BaseException) -> SidecarError:
    text = 'The Python module "%s" is installed but could not load: %s. ' % (name, exc)
    if name == "sounddevice":
        # sounddevice raises OSError when the PortAudio library itself is missing.
        text += "On Debian or Ubuntu install PortAudio (sudo apt install libportaudio2); otherwise "
    return SidecarError(
        text + "reinstall it with %s -m pip install --force-reinstall -r %s, and start again."
        % (_venv_python(), REQUIREMENTS)
    )


def require_modules(*checks: Callable[[], None]) -> None:
    """Runs each availability check and reports every missing module in one message."""
    missing: list[str] = []
    details: list[str] = []
    for check in checks:
        try:
            check()
        except _ModuleMissing as exc:
            missing.append(exc.name)
            details.append(exc.detail)
    if missing:
        raise SidecarError(missing_modules_message(missing, details))


class _ModuleMissing(Exception):
    def __init__(self, name: str, detail: str) -> None:
        super().__init__(name)
        self.name = name
        self.detail = detail


def _probe(importer: Importer, name: str) -> Any:
    try:
        return importer(name)
    except ImportError as exc:
        raise _ModuleMissing(name, str(exc)) from None
    except Exception as exc:
        raise _broken_module(name, exc) from None


# --------------------------------------------------------------------------
# Engines (the only code that touches vosk and sounddevice)


@dataclass(frozen=True)
class InputDevice:
    index: int
    name: str
    sample_rate: int


class VoskSpeech:
    """Loads Vosk models and makes recognisers."""

    def __init__(self, importer: Importer = importlib.import_module) -> None:
        self._importer = importer
        self._vosk: Any = None

    def ensure_available(self) -> None:
        if self._vosk is None:
            vosk = _probe(self._importer, "vosk")
            try:
                vosk.SetLogLevel(-1)  # Kaldi's log would land on stderr, and every stderr line is an error
            except Exception:
                pass
            self._vosk = vosk

    def load_model(self, path: str) -> Any:
        self.ensure_available()
        try:
            return self._vosk.Model(path)
        except Exception as exc:
            raise SidecarError(
                "Vosk could not load the model in %s (%s). The folder may be incomplete or damaged: "
                "download and unpack the model again. %s" % (path, str(exc) or type(exc).__name__, download_hint())
            ) from None

    def new_recognizer(self, model: Any, sample_rate: int) -> Any:
        self.ensure_available()
        return self._vosk.KaldiRecognizer(model, float(sample_rate))


class SoundDeviceAudio:
    """Lists microphones and opens capture streams through sounddevice (PortAudio)."""

    def __init__(self, importer: Importer = importlib.import_module) -> None:
        self._importer = importer
        self._sd: Any = None

    def ensure_available(self) -> None:
        if self._sd is None:
            self._sd = _probe(self._importer, "sounddevice")

    def input_devices(self) -> list[InputDevice]:
        self.ensure_available()
        try:
            infos = list(self._sd.query_devices())
        except Exception as exc:
            raise SidecarError(
                "Could not list the microphones: %s. Check the system's sound settings, then click "
                '"Refresh mics".' % exc
            ) from None
        result = []
        for position, info in enumerate(infos):
            if int(info.get("max_input_channels", 0) or 0) <= 0:
                continue
            index = int(info.get("index", position))
            rate = int(info.get("default_samplerate") or FALLBACK_SAMPLE_RATE)
            result.append(InputDevice(index, str(info.get("name", "")), rate))
        return result

    def default_input_index(self) -> Optional[int]:
        self.ensure_available()
        try:
            info = self._sd.query_devices(kind="input")
        except Exception:
            return None
        if "index" in info:
            return int(info["index"])
        for position, candidate in enumerate(self._sd.query_devices()):
            if candidate.get("name") == info.get("name") and int(candidate.get("max_input_channels", 0) or 0) > 0:
                return position
        return None

    def open_stream(
        self,
        device: InputDevice,
        block_frames: int,
        on_audio: Callable[[bytes], None],
        on_finished: Callable[[], None],
    ) -> Any:
        self.ensure_available()

        def callback(indata: Any, frames: int, time_info: Any, status: Any) -> None:
            on_audio(bytes(indata))

        return self._sd.RawInputStream(
            samplerate=device.sample_rate,
            blocksize=block_frames,
            device=device.index,
            channels=1,
            dtype="int16",
            callback=callback,
            finished_callback=on_finished,
        )


# --------------------------------------------------------------------------
# Listening


def block_mean_square(data: bytes) -> tuple[float, int]:
    """Sum of squared samples (scaled to -1..1) and the sample count of 16-bit LE mono audio."""
    usable = len(data) - (len(data) % 2)
    if usable <= 0:
        return 0.0, 0
    samples = array.array("h")
    samples.frombytes(data[:usable])
    if sys.byteorder == "big":
        samples.byteswap()
    total = sum(map(operator.mul, samples, samples))
    return total / (32768.0 * 32768.0), len(samples)


def _json_text(raw: Any, key: str) -> str:
    try:
        value = json.loads(raw).get(key, "")
    except (TypeError, ValueError, AttributeError):
        return ""
    return value.strip() if isinstance(value, str) else ""


_STOP = object()
_ENDED = object()


class Session:
    """One listening run: capture callback -> queue -> recogniser worker -> emitter."""

    def __init__(self, emitter: Emitter, recognizer: Any, audio: SoundDeviceAudio, device: InputDevice) -> None:
        self._emitter = emitter
        self._recognizer = recognizer
        self._audio = audio
        self.device = device
        self._queue: "queue.Queue[Any]" = queue.Queue(maxsize=MAX_QUEUED_BLOCKS)
        self._stream: Any = None
        self._stream_lock = threading.Lock()
        self._worker = threading.Thread(target=self._run, name="asr-recogniser", daemon=True)
        self._stopping = threading.Event()
        self._ended = threading.Event()
        self._dropped = False
        self._dropped_reported = False
        self._last_partial = ""
        self._level_sum = 0.0
        self._level_count = 0
        self._level_window = max(1, int(device.sample_rate * LEVEL_WINDOW_SECONDS))

    def start(self) -> None:
        block = max(1, int(self.device.sample_rate * BLOCK_SECONDS))
        try:
            with self._stream_lock:
                self._stream = self._audio.open_stream(self.device, block, self._on_audio, self._on_finished)
            self._worker.start()
            with self._stream_lock:
                if self._stream is not None:
                    self._stream.start()
        except Exception as exc:
            self._stopping.set()
            self._close_stream()
            if self._worker.is_alive():
                self._put(_STOP)
                self._worker.join(WORKER_JOIN_SECONDS)
            raise SidecarError(
                "Could not open microphone %d (%s): %s. Check that it is connected and not in use by "
                'another program, or click "Refresh mics" and choose another one.'
                % (self.device.index, self.device.name, exc)
            ) from None

    def stop(self) -> bool:
        """Stops capture and waits for the recogniser to pass on the last words.

        Returns False when the run had already ended by itself (and said so)."""
        was_running = not self._ended.is_set()
        self._stopping.set()
        self._close_stream()
        if self._worker.is_alive():
            self._put(_STOP)
            self._worker.join(WORKER_JOIN_SECONDS)
        return was_running

    # Capture side: runs on the audio library's thread, so it only queues and never writes.
    def _on_audio(self, data: bytes) -> None:
        if self._stopping.is_set():
            return
        try:
            self._queue.put_nowait(data)
        except queue.Full:
            self._dropped = True

    def _on_finished(self) -> None:
        if not self._stopping.is_set():
            self._put(_ENDED)

    def _put(self, item: Any) -> None:
        # Control markers must get through even when the queue is full of audio.
        while True:
            try:
                self._queue.put(item, timeout=0.05)
                return
            except queue.Full:
                try:
                    self._queue.get_nowait()
                except queue.Empty:
                    pass

    def _close_stream(self) -> None:
        with self._stream_lock:
            stream, self._stream = self._stream, None
        if stream is None:
            return
        for method in ("stop", "close"):
            try:
                getattr(stream, method)()
            except Exception:
                pass

    # Recogniser side.
    def _run(self) -> None:
        failure: Optional[str] = None
        try:
            while True:
                item = self._queue.get()
                if item is _STOP:
                    break
                if item is _ENDED:
                    failure = (
                        "Microphone %d (%s) stopped delivering audio. Check that it is still connected, "
                        "then start voice follow again." % (self.device.index, self.device.name)
                    )
                    break
                self._feed(item)
            self._emit_result(_json_text(self._recognizer.FinalResult(), "text"))
        except Exception as exc:
            failure = "Speech recognition failed: %s. Start voice follow again." % exc
        if failure is not None:
            self._ended.set()
            self._stopping.set()
            self._close_stream()
            self._emitter.error(failure)
            self._emitter.status("Listening stopped")

    def _feed(self, data: bytes) -> None:
        squares, count = block_mean_square(data)
        self._level_sum += squares
        self._level_count += count
        if self._level_count >= self._level_window:
            rms = min(1.0, max(0.0, math.sqrt(self._level_sum / self._level_count)))
            self._level_sum = 0.0
            self._level_count = 0
            self._emitter.emit({"type": "level", "rms": round(rms, 4)})
        if self._recognizer.AcceptWaveform(data):
            self._emit_result(_json_text(self._recognizer.Result(), "text"))
        else:
            text = _json_text(self._recognizer.PartialResult(), "partial")
            if text and text != self._last_partial:
                self._last_partial = text
                self._emitter.emit({"type": "partial", "text": text})
        if self._dropped and not self._dropped_reported:
            self._dropped_reported = True
            self._emitter.status("Speech recognition is falling behind; some audio was skipped")

    def _emit_result(self, text: str) -> None:
        # Silence yields empty results all the time; pass one on only when it
        # clears a partial that is still on show.
        if text or self._last_partial:
            self._emitter.emit({"type": "result", "text": text})
        self._last_partial = ""


# --------------------------------------------------------------------------
# Commands


class Sidecar:
    def __init__(
        self,
        emitter: Emitter,
        speech: Optional[VoskSpeech] = None,
        audio: Optional[SoundDeviceAudio] = None,
    ) -> None:
        self._emitter = emitter
        self._speech = speech if speech is not None else VoskSpeech()
        self._audio = audio if audio is not None else SoundDeviceAudio()
        self._session: Optional[Session] = None
        self._model_cache: Optional[tuple[str, Any]] = None

    def handle_line(self, line: str) -> bool:
        """Handles one input line; returns False when the sidecar should exit."""
        if not line.strip():
            return True
        try:
            command = json.loads(line)
        except ValueError as exc:
            self._emitter.error("Ignored a command that is not valid JSON (%s): %s" % (exc, _clip(line)))
            return True
        if not isinstance(command, dict) or not isinstance(command.get("cmd"), str):
            self._emitter.error(
                'Ignored a command without a "cmd" text member: %s' % _clip(line.strip())
            )
            return True
        name = command["cmd"]
        try:
            if name == "list_devices":
                self.list_devices()
            elif name == "start":
                self.start(command.get("model_path"), command.get("device_index"))
            elif name == "stop":
                self.stop()
            elif name == "shutdown":
                return False
            else:
                self._emitter.error(
                    'Unknown command "%s"; known commands are start, stop, list_devices and shutdown.'
                    % _clip(name)
                )
        except SidecarError as exc:
            self._emitter.error(str(exc))
        except Exception as exc:  # a fault in an engine must not end the sidecar
            self._emitter.error('Command "%s" failed: %s: %s' % (_clip(name), type(exc).__name__, exc))
        return True

    def list_devices(self) -> None:
        require_modules(self._audio.ensure_available)
        devices = self._audio.input_devices()
        # The page picks the first entry when nothing is chosen yet, so the system's
        # default microphone leads and the rest keep the audio library's order.
        default = self._audio.default_input_index()
        devices.sort(key=lambda d: d.index != default)
        self._emitter.emit(
            {"type": "devices", "devices": [{"index": d.index, "name": d.name} for d in devices]}
        )

    def start(self, model_path: Any, device_index: Any) -> None:
        self.stop(report=False)
        if not isinstance(model_path, str):
            raise SidecarError('The start command needs "model_path" as text. ' + download_hint())
        if device_index is not None and (isinstance(device_index, bool) or not isinstance(device_index, int)):
            raise SidecarError(
                'The start command needs "device_index" as a whole number or null, not %s. '
                'Click "Refresh mics" and choose a microphone in the "Device" list.' % json.dumps(device_index)
            )
        require_modules(self._speech.ensure_available, self._audio.ensure_available)
        check_model_folder(model_path)
        device = self._resolve_device(device_index)
        model = self._load_model(model_path)
        recognizer = self._speech.new_recognizer(model, device.sample_rate)
        session = Session(self._emitter, recognizer, self._audio, device)
        session.start()
        self._session = session
        self._emitter.status(
            "Listening started (microphone: %s, model: %s)" % (device.name, os.path.basename(os.path.normpath(model_path)))
        )

    def stop(self, report: bool = True) -> None:
        session, self._session = self._session, None
        if session is None:
            return
        if session.stop() and report:
            self._emitter.status("Listening stopped")

    def _resolve_device(self, device_index: Optional[int]) -> InputDevice:
        devices = self._audio.input_devices()
        if not devices:
            raise SidecarError(
                "No microphone was found. Connect a microphone, check that the system allows this "
                'program to record, then click "Refresh mics".'
            )
        by_index = {d.index: d for d in devices}
        if device_index is None:
            default = self._audio.default_input_index()
            # Without a usable system default, the first microphone is the best guess.
            return by_index.get(default, devices[0]) if default is not None else devices[0]
        if device_index in by_index:
            return by_index[device_index]
        listing = ", ".join("%d (%s)" % (d.index, d.name) for d in devices)
        raise SidecarError(
            'There is no microphone with index %d. Click "Refresh mics" and choose one in the "Device" list: %s.'
            % (device_index, listing)
        )

    def _load_model(self, path: str) -> Any:
        key = os.path.realpath(path)
        if self._model_cache is not None and self._model_cache[0] == key:
            return self._model_cache[1]
        self._emitter.status("Loading speech model %s" % os.path.basename(os.path.normpath(path)))
        model = self._speech.load_model(path)
        self._model_cache = (key, model)
        return model

    def close(self) -> None:
        self.stop(report=True)


def _clip(text: str, limit: int = 200) -> str:
    return text if len(text) <= limit else text[:limit] + "..."


# --------------------------------------------------------------------------
# Main loop


def read_lines(stream: BinaryIO, emitter: Emitter) -> Iterable[str]:
    """Yields decoded lines; an over-long or undecodable line is reported and skipped."""
    while True:
        raw = stream.readline(MAX_COMMAND_BYTES + 1)
        if not raw:
            return
        if len(raw) > MAX_COMMAND_BYTES and not raw.endswith(b"\n"):
            while raw and not raw.endswith(b"\n"):
                raw = stream.readline(MAX_COMMAND_BYTES)
            emitter.error("Ignored a command line longer than %d bytes." % MAX_COMMAND_BYTES)
            if not raw:
                return
            continue
        try:
            yield raw.decode("utf-8")
        except UnicodeDecodeError:
            emitter.error("Ignored a command line that is not valid UTF-8.")


def run(
    stdin: BinaryIO,
    stdout: BinaryIO,
    speech: Optional[VoskSpeech] = None,
    audio: Optional[SoundDeviceAudio] = None,
) -> int:
    emitter = Emitter(stdout)
    sidecar = Sidecar(emitter, speech, audio)
    try:
        for line in read_lines(stdin, emitter):
            if not sidecar.handle_line(line):
                break
    except KeyboardInterrupt:
        pass
    finally:
        sidecar.close()
    return 0


def main() -> int:
    return run(sys.stdin.buffer, sys.stdout.buffer)


if __name__ == "__main__":
    sys.exit(main())
