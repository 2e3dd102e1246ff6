"""The sidecar's line protocol, driven through its main loop with fake vosk and sounddevice."""

from __future__ import annotations

import json
import os
import unittest

from fakes import (
    DEFAULT_DEVICES,
    Harness,
    TempDirMixin,
    check_wire_line,
    make_fake_sounddevice,
    make_fake_vosk,
    make_model_dir,
    pcm,
)

import asr_sidecar

RATE = 16000
BLOCK = RATE // 10  # 100 ms at the fake microphones' rate


def of_type(messages: list, kind: str) -> list:
    return [m for m in messages if m.get("type") == kind]


class SidecarCase(TempDirMixin, unittest.TestCase):
    def start_harness(self, **kwargs) -> Harness:
        h = Harness(**kwargs)
        self.addCleanup(self._check_output, h)
        self.addCleanup(h.cleanup)
        return h

    def _check_output(self, h: Harness) -> None:
        # Whatever a test did, every line must have been one compact ASCII JSON object.
        for line in h.out.lines:
            check_wire_line(line)

    def listening_sidecar(self, steps=None, final="", chunks=(), **sd_kwargs):
        vosk = make_fake_vosk(steps, final)
        sd = make_fake_sounddevice(chunks=chunks, **sd_kwargs)
        h = self.start_harness(vosk=vosk, sounddevice=sd)
        model = make_model_dir(self.make_tmp())
        return h, vosk, sd, model


class DeviceListTest(SidecarCase):
    def test_lists_input_devices_only_with_the_default_first(self):
        h = self.start_harness(sounddevice=make_fake_sounddevice(default_index=2))
        h.send({"cmd": "list_devices"})
        msgs = h.out.wait_count("devices", 1)
        self.assertEqual(
            of_type(msgs, "devices")[0],
            {"type": "devices", "devices": [{"index": 2, "name": "Mikrofon Gr\u00f6\u00dfe"}, {"index": 1, "name": "USB Mic"}]},
        )
        self.assertIn(b'"Mikrofon Gr\\u00f6\\u00dfe"', h.out.lines[0])

    def test_without_a_system_default_the_library_order_stands(self):
        h = self.start_harness(sounddevice=make_fake_sounddevice(default_index=None))
        h.send({"cmd": "list_devices"})
        devices = of_type(h.out.wait_count("devices", 1), "devices")[0]["devices"]
        self.assertEqual([d["index"] for d in devices], [1, 2])

    def test_device_entries_without_an_index_key_are_numbered_by_position(self):
        # Older sounddevice releases leave "index" out of the device entries.
        devices = [{k: v for k, v in d.items() if k != "index"} for d in DEFAULT_DEVICES]
        h = self.start_harness(sounddevice=make_fake_sounddevice(devices=devices, default_index=2))
        h.send({"cmd": "list_devices"})
        listed = of_type(h.out.wait_count("devices", 1), "devices")[0]["devices"]
        self.assertEqual([d["index"] for d in listed], [2, 1])

    def test_no_microphones_gives_an_empty_list(self):
        h = self.start_harness(sounddevice=make_fake_sounddevice(devices=[], default_index=None))
        h.send({"cmd": "list_devices"})
        self.assertEqual(of_type(h.out.wait_count("devices", 1), "devices")[0]["devices"], [])


class ListeningTest(SidecarCase):
    def test_stream_of_levels_partials_and_results(self):
        steps = [
            ("partial", ""),
            ("partial", "hel"),
            ("partial", "hel"),
            ("partial", "hello"),
            ("result", "hello w\u00f6rld"),
            ("partial", ""),
            ("result", ""),  # silence: nothing on show to clear
            ("partial", "again"),
            ("result", ""),  # clears the partial still on show
        ]
        loud = pcm(-32768, BLOCK)
        quiet = pcm(3277, BLOCK)  # a tenth of full scale
        chunks = [pcm(0, BLOCK), quiet, quiet, loud] + [quiet] * 5
        h, vosk, sd, model = self.listening_sidecar(steps, final="last words", chunks=chunks)

        h.send({"cmd": "start", "model_path": model, "device_index": 1})
        h.out.wait_count("level", len(chunks))
        h.send({"cmd": "shutdown"})
        self.assertEqual(h.finish(), 0)

        msgs = h.out.messages
        speech = [(m["type"], m["text"]) for m in msgs if m["type"] in ("partial", "result")]
        self.assertEqual(
            speech,
            [
                ("partial", "hel"),
                ("partial", "hello"),
                ("result", "hello w\u00f6rld"),
                ("partial", "again"),
                ("result", ""),
                ("result", "last words"),
            ],
        )
        self.assertTrue(any(b'"hello w\\u00f6rld"' in line for line in h.out.lines))

        levels = [m["rms"] for m in of_type(msgs, "level")]
        self.assertEqual(len(levels), len(chunks))  # one per 100 ms of audio
        self.assertTrue(all(0.0 <= r <= 1.0 for r in levels), levels)
        self.assertEqual(levels[0], 0.0)
        self.assertAlmostEqual(levels[1], 0.1, places=3)
        self.assertEqual(levels[3], 1.0)

        statuses = [m["message"] for m in of_type(msgs, "status")]
        self.assertTrue(statuses[0].startswith("Loading speech model"), statuses)
        self.assertIn("Listening started", statuses[1])
        self.assertIn("USB Mic", statuses[1])
        self.assertEqual(statuses[-1], "Listening stopped")
        self.assertEqual(msgs[-1], {"type": "status", "message": "Listening stopped"})
        self.assertEqual(of_type(msgs, "error"), [])

        self.assertEqual(vosk.log_levels, [-1])
        self.assertEqual(vosk.models, [model])
        self.assertEqual(vosk.recognizers[0].rate, RATE)
        self.assertEqual(b"".join(vosk.recognizers[0].chunks), b"".join(chunks))
        stream = sd.streams[0]
        self.assertEqual(stream.kwargs["device"], 1)
        self.assertEqual((stream.kwargs["channels"], stream.kwargs["dtype"]), (1, "int16"))
        self.assertTrue(stream.stopped.is_set() and stream.closed.is_set())

    def test_levels_follow_audio_time_not_block_count(self):
        half = pcm(1000, BLOCK // 2)
        h, vosk, sd, model = self.listening_sidecar(chunks=[half] * 6)
        h.send({"cmd": "start", "model_path": model, "device_index": 1})
        h.out.wait_count("level", 3)
        h.send({"cmd": "shutdown"})
        self.assertEqual(h.finish(), 0)
        self.assertEqual(len(of_type(h.out.messages, "level")), 3)

    def test_null_device_uses_the_default_or_else_the_first_microphone(self):
        for default_index, expected in ((2, 2), (None, 1)):
            with self.subTest(default_index=default_index):
                h, vosk, sd, model = self.listening_sidecar(default_index=default_index)
                h.send({"cmd": "start", "model_path": model, "device_index": None})
                h.out.wait_for(lambda ms: any("Listening started" in m.get("message", "") for m in ms))
                self.assertEqual(sd.streams[0].kwargs["device"], expected)

    def test_second_start_replaces_the_running_stream(self):
        h, vosk, sd, model = self.listening_sidecar(final="tail")
        h.send({"cmd": "start", "model_path": model, "device_index": 1})
        h.out.wait_for(lambda ms: len([m for m in ms if "Listening started" in m.get("message", "")]) == 1)
        h.send({"cmd": "start", "model_path": model, "device_index": 2})
        msgs = h.out.wait_for(lambda ms: len([m for m in ms if "Listening started" in m.get("message", "")]) == 2)

        first, second = sd.streams
        self.assertTrue(first.stopped.is_set() and first.closed.is_set())
        self.assertFalse(second.closed.is_set())
        self.assertEqual(second.kwargs["device"], 2)
        # The first run's last words come out before the second run starts.
        self.assertEqual(of_type(msgs, "result"), [{"type": "result", "text": "tail"}])
        self.assertEqual(of_type(msgs, "error"), [])
        # The model is loaded once for both runs.
        self.assertEqual(vosk.models, [model])

    def test_stop_ends_listening_and_keeps_serving(self):
        h, vosk, sd, model = self.listening_sidecar()
        h.send({"cmd": "start", "model_path": model, "device_index": 1})
        h.out.wait_for(lambda ms: any("Listening started" in m.get("message", "") for m in ms))
        h.send({"cmd": "stop"})
        h.out.wait_for(lambda ms: ms[-1] == {"type": "status", "message": "Listening stopped"})
        self.assertTrue(sd.streams[0].closed.is_set())
        h.send({"cmd": "list_devices"})
        h.out.wait_count("devices", 1)

    def test_microphone_that_goes_away_is_reported_once(self):
        h, vosk, sd, model = self.listening_sidecar(chunks=[pcm(0, BLOCK)], finish_after_chunks=True)
        h.send({"cmd": "start", "model_path": model, "device_index": 1})
        msgs = h.out.wait_count("error", 1)
        self.assertIn("stopped delivering audio", of_type(msgs, "error")[0]["message"])
        h.out.wait_for(lambda ms: ms[-1] == {"type": "status", "message": "Listening stopped"})
        h.send({"cmd": "shutdown"})
        self.assertEqual(h.finish(), 0)
        self.assertEqual(len([m for m in h.out.messages if m.get("message") == "Listening stopped"]), 1)

    def test_recogniser_fault_is_an_error_not_a_crash(self):
        h, vosk, sd, model = self.listening_sidecar(steps=[("raise", "kaput")], chunks=[pcm(0, BLOCK)])
        h.send({"cmd": "start", "model_path": model, "device_index": 1})
        msgs = h.out.wait_count("error", 1)
        self.assertIn("kaput", of_type(msgs, "error")[0]["message"])
        h.send({"cmd": "list_devices"})
        h.out.wait_count("devices", 1)


class FailureTest(SidecarCase):
    def test_missing_modules_tell_how_to_install_them(self):
        model = make_model_dir(self.make_tmp())
        cases = [
            ("no vosk", dict(sounddevice=make_fake_sounddevice()), "start", ['"vosk"'], ['"sounddevice"']),
            ("no sounddevice", dict(vosk=make_fake_vosk()), "start", ['"sounddevice"'], ['"vosk"']),
            ("neither", dict(), "start", ['"vosk" and "sounddevice"', "modules"], []),
            ("list without sounddevice", dict(vosk=make_fake_vosk()), "list_devices", ['"sounddevice"'], ['"vosk"']),
        ]
        for name, modules, cmd, wanted, unwanted in cases:
            with self.subTest(name):
                h = self.start_harness(**modules)
                h.send({"cmd": cmd, "model_path": model, "device_index": None})
                message = of_type(h.out.wait_count("error", 1), "error")[0]["message"]
                for text in wanted + [asr_sidecar.VENV_DIR, "-m pip install -r", asr_sidecar.REQUIREMENTS, "README"]:
                    self.assertIn(text, message)
                for text in unwanted:
                    self.assertNotIn(text, message)
                self.assertEqual(of_type(h.out.messages, "devices"), [])

    def test_portaudio_missing_names_the_system_package(self):
        h = self.start_harness(broken={"sounddevice": "PortAudio library not found"})
        h.send({"cmd": "list_devices"})
        message = of_type(h.out.wait_count("error", 1), "error")[0]["message"]
        self.assertIn("PortAudio library not found", message)
        self.assertIn("libportaudio2", message)

    def test_model_problems_say_where_to_get_and_put_a_model(self):
        tmp = self.make_tmp()
        not_a_model = os.path.join(tmp, "empty")
        os.makedirs(not_a_model)
        a_file = os.path.join(tmp, "file")
        open(a_file, "w").close()
        outer = os.path.join(tmp, "outer")
        inner = make_model_dir(outer)
        download = [asr_sidecar.MODEL_DOWNLOAD_URL, "vosk-model-small-en-us-0.15", asr_sidecar.MODELS_DIR]
        cases = [
            ("missing folder", os.path.join(tmp, "nope"), ["does not exist", os.path.join(tmp, "nope")] + download),
            ("empty text", "  ", ["No speech model folder"] + download),
            ("not text", 5, ['"model_path"']),
            ("a file", a_file, ["not a folder"] + download),
            ("not a model", not_a_model, ["not a Vosk model", "am/final.mdl"] + download),
            ("model one level down", outer, [inner, "move its contents up"]),
        ]
        for name, path, wanted in cases:
            with self.subTest(name):
                h = self.start_harness(vosk=make_fake_vosk(), sounddevice=make_fake_sounddevice())
                h.send({"cmd": "start", "model_path": path, "device_index": 1})
                message = of_type(h.out.wait_count("error", 1), "error")[0]["message"]
                for text in wanted:
                    self.assertIn(text, message)

    def test_model_that_vosk_refuses(self):
        h = self.start_harness(vosk=make_fake_vosk(model_error="Failed to create a model"), sounddevice=make_fake_sounddevice())
        h.send({"cmd": "start", "model_path": make_model_dir(self.make_tmp()), "device_index": 1})
        message = of_type(h.out.wait_count("error", 1), "error")[0]["message"]
        self.assertIn("could not load the model", message)
        self.assertIn("Failed to create a model", message)
        self.assertIn(asr_sidecar.MODEL_DOWNLOAD_URL, message)

    def test_device_problems(self):
        cases = [
            ("unknown index", {}, 7, ["no microphone with index 7", "1 (USB Mic)", "Refresh mics"]),
            ("output-only device", {}, 0, ["no microphone with index 0"]),
            ("negative index", {}, -1, ["no microphone with index -1"]),
            ("index as text", {}, "1", ['"device_index"', '"1"']),
            ("index as boolean", {}, True, ['"device_index"', "true"]),
            ("no microphones at all", dict(devices=[], default_index=None), None, ["No microphone was found"]),
            ("stream will not open", dict(open_error="Device unavailable"), 1, ["Could not open microphone 1 (USB Mic)", "Device unavailable"]),
            ("stream will not start", dict(start_error="Invalid sample rate"), 1, ["Could not open microphone 1", "Invalid sample rate"]),
        ]
        for name, sd_kwargs, index, wanted in cases:
            with self.subTest(name):
                sd = make_fake_sounddevice(**sd_kwargs)
                h = self.start_harness(vosk=make_fake_vosk(), sounddevice=sd)
                h.send({"cmd": "start", "model_path": make_model_dir(self.make_tmp()), "device_index": index})
                msgs = h.out.wait_count("error", 1)
                message = of_type(msgs, "error")[0]["message"]
                for text in wanted:
                    self.assertIn(text, message)
                self.assertFalse(any("Listening started" in m.get("message", "") for m in msgs))
                self.assertTrue(all(s.closed.is_set() for s in sd.streams))
                # Still serving after the failure.
                h.send({"cmd": "list_devices"})
                h.out.wait_count("devices", 1)


class InputHandlingTest(SidecarCase):
    def test_bad_lines_are_reported_and_the_loop_goes_on(self):
        h = self.start_harness(sounddevice=make_fake_sounddevice())
        bad = [
            (b"not json\n", "not valid JSON"),
            (b'{"cmd":"start"\n', "not valid JSON"),
            (b"[1,2]\n", '"cmd"'),
            (b'"hello"\n', '"cmd"'),
            (b'{"cmd":5}\n', '"cmd"'),
            (b'{"cmd":"dance"}\n', 'Unknown command "dance"'),
            (b'{"cmd":"t\xc3\xa4nzen"}\n', 'Unknown command "t\u00e4nzen"'),
            (b"\xff\xfe\n", "not valid UTF-8"),
        ]
        for data, _ in bad:
            h.send_raw(data)
        h.send_raw(b"\n   \r\n")  # blank lines are not commands and get no answer
        h.send_raw(b'{"cmd":"list_devices"}\r\n')
        msgs = h.out.wait_count("devices", 1)
        errors = of_type(msgs, "error")
        self.assertEqual(len(errors), len(bad))
        for (data, wanted), error in zip(bad, errors):
            self.assertIn(wanted, error["message"], data)
        self.assertEqual(len(msgs), len(bad) + 1)

    def test_over_long_line_is_refused_whole(self):
        h = self.start_harness(sounddevice=make_fake_sounddevice())
        h.send_raw(b'{"cmd":"' + b"x" * (asr_sidecar.MAX_COMMAND_BYTES + 10) + b'"}\n')
        h.send({"cmd": "list_devices"})
        msgs = h.out.wait_count("devices", 1)
        self.assertEqual(len(msgs), 2)
        self.assertIn("longer than", msgs[0]["message"])

    def test_shutdown_and_end_of_input_exit_zero(self):
        for how in ("shutdown", "end of input"):
            with self.subTest(how):
                h, vosk, sd, model = self.listening_sidecar()
                h.send({"cmd": "start", "model_path": model, "device_index": 1})
                h.out.wait_for(lambda ms: any("Listening started" in m.get("message", "") for m in ms))
                if how == "shutdown":
                    h.send({"cmd": "shutdown"})
                else:
                    h.close_input()
                self.assertEqual(h.finish(), 0)
                self.assertTrue(sd.streams[0].closed.is_set())
                self.assertEqual(h.out.messages[-1], {"type": "status", "message": "Listening stopped"})

    def test_lines_after_shutdown_are_not_read(self):
        h = self.start_harness(sounddevice=make_fake_sounddevice())
        h.send_raw(b'{"cmd":"shutdown"}\n{"cmd":"list_devices"}\n')
        self.assertEqual(h.finish(), 0)
        self.assertEqual(h.out.lines, [])


class EmitterTest(unittest.TestCase):
    def test_gone_reader_silences_output_instead_of_raising(self):
        class Closed:
            writes = 0

            def write(self, data):
                Closed.writes += 1
                raise BrokenPipeError(32, "Broken pipe")

            def flush(self):
                pass

        emitter = asr_sidecar.Emitter(Closed())
        emitter.status("one")
        emitter.status("two")
        self.assertEqual(Closed.writes, 1)


if __name__ == "__main__":
    unittest.main()
