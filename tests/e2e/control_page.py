"""What the end-to-end tests and the benchmarks both need of the control
window: reading its status line and the active word, pressing its buttons,
and laying out the scripted fake sidecar for the program to start."""
import json
import os
import shutil

from harness import ROOT

JS_STATUS = "return document.querySelector('.panel .status:not(.warn)').textContent"
JS_ACTIVE_WORD = (
    "const words = document.querySelectorAll('.prompter-root .word');"
    "for (let i = 0; i < words.length; i++) if (words[i].classList.contains('active')) return i;"
    "return -1;")
JS_CLICK = (
    "const b = [...document.querySelectorAll('button')].find(b => b.textContent === arguments[0]);"
    "if (!b) throw new Error('no button ' + arguments[0]); b.click(); return true;")


def write_sidecar(tree, record=None, on=None):
    """Lays the fake sidecar out where the program looks for it. Its `say`
    command makes it write the messages it carries, so a test can speak
    through asr_send whenever it wants."""
    folder = os.path.join(tree, "sidecars", "asr")
    os.makedirs(folder, exist_ok=True)
    shutil.copy(os.path.join(ROOT, "tests", "fixtures", "fake_sidecar.py"), os.path.join(folder, "asr_sidecar.py"))
    config = {"on": {"say": [{"relay": "say"}], **(on or {})}}
    if record:
        config["record"] = record
    with open(os.path.join(folder, "fake_sidecar.json"), "w", encoding="utf-8") as f:
        json.dump(config, f)
