"""Runs the sidecar as its own process, with fake vosk and sounddevice standing in."""

import sys

from fakes import importer, make_fake_sounddevice, make_fake_vosk, pcm

import asr_sidecar

if __name__ == "__main__":
    modules = {
        "vosk": make_fake_vosk([("partial", "hi"), ("result", "hi there")], final=""),
        "sounddevice": make_fake_sounddevice(chunks=[pcm(100, 1600)] * 3),
    }
    imp = importer(modules)
    sys.exit(
        asr_sidecar.run(
            sys.stdin.buffer, sys.stdout.buffer, asr_sidecar.VoskSpeech(imp), asr_sidecar.SoundDeviceAudio(imp)
        )
    )
