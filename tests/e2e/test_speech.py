import json
import os
import shutil
import tempfile
import unittest

from harness import ROOT, ProgramTest
from webdriver import wait_for


class SpeechBridgeTest(ProgramTest):
    """The real program starts the scripted fake sidecar found from its working folder."""

    def working_folder(self):
        self.tree = tempfile.mkdtemp(prefix="corvella-e2e-")
        self.addCleanup(shutil.rmtree, self.tree, True)
        folder = os.path.join(self.tree, "sidecars", "asr")
        os.makedirs(folder)
        shutil.copy(os.path.join(ROOT, "tests", "fixtures", "fake_sidecar.py"), os.path.join(folder, "asr_sidecar.py"))
        self.record = os.path.join(self.tree, "stdin.log")
        config = {
            "record": self.record,
            "on": {
                "start": [
                    {"stdout_json": {"type": "status", "message": "listening"}},
                    {"stdout_json": {"type": "partial", "text": "hello th\u00e9re"}},
                    {"stderr": "model warning"},
                    {"stdout": "not json"},
                ],
            },
        }
        with open(os.path.join(folder, "fake_sidecar.json"), "w", encoding="utf-8") as f:
            json.dump(config, f)
        return self.tree

    def events(self):
        return self.driver.execute("return window.__asr")

    def test_sidecar_lines_reach_the_page_as_asr_events(self):
        d = self.driver
        d.execute_async("const done = arguments[0]; window.__asr = [];"
                        "window.__CORVELLA__.listen('asr-event', e => window.__asr.push(e.payload)).then(() => done(1));")

        status, path = d.invoke("resolve_default_model_path")
        self.assertEqual(status, "ok", path)
        self.assertEqual(path, os.path.join(os.path.realpath(self.tree), "sidecars", "asr", "models",
                                            "vosk-model-small-en-us-0.15"))

        self.assertEqual(d.invoke("asr_list_devices"), ["ok", None])
        wait_for(lambda: {"raw": {"type": "devices", "devices": [{"index": 0, "name": "Fake Microphone"}]}}
                 in self.events(), message="the devices message")

        self.assertEqual(d.invoke("asr_start", {"modelPath": "  /no/such/model  ", "deviceIndex": 2}), ["ok", None])
        wait_for(lambda: len(self.events()) >= 5, message="the start answers")
        events = self.events()
        self.assertIn({"raw": {"type": "status", "message": "listening"}}, events)
        self.assertIn({"raw": {"text": "hello th\u00e9re", "type": "partial"}}, events)
        self.assertIn({"raw": {"type": "error", "message": "model warning"}}, events)
        self.assertIn({"raw": {"type": "error", "message": "Bad ASR JSON: expected ident at line 1 column 2: not json"}},
                      events)

        self.assertEqual(d.invoke("asr_stop"), ["ok", None])
        self.assertEqual(d.invoke("asr_send", {"command": {"cmd": "x"}}), ["error", "ASR process not running"])
        with open(self.record, "rb") as f:
            lines = f.read().splitlines(keepends=True)
        self.assertIn(b'{"cmd":"list_devices"}\n', lines)
        self.assertIn(b'{"cmd":"start","device_index":2,"model_path":"/no/such/model"}\n', lines)


if __name__ == "__main__":
    unittest.main()
