#!/usr/bin/env python3
"""Speaks many sentences with one piper voice, loading it once.

    speak-piper.py VOICE_MODEL < sentences

Standard input holds one JSON object a line, {"text": ..., "to": ...}; each
text is written to its WAV file at the voice's own rate, without piper's
random noise. Runs in the peer's own Python environment, where piper-tts is
installed.
"""

import json
import sys
import wave

from piper import PiperVoice, SynthesisConfig


def main():
    voice = PiperVoice.load(sys.argv[1])
    quiet = SynthesisConfig(noise_scale=0.0, noise_w_scale=0.0)
    for line in sys.stdin:
        if not line.strip():
            continue
        sentence = json.loads(line)
        with wave.open(sentence["to"], "wb") as out:
            voice.synthesize_wav(sentence["text"], out, syn_config=quiet)


if __name__ == "__main__":
    main()
