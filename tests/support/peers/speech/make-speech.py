#!/usr/bin/env python3
"""Speaks the sentences of sentences.json into 16 kHz mono 16-bit WAV files.

    make-speech.py SENTENCES_JSON OUTPUT_FOLDER PIPER_PROGRAM PIPER_VOICE

OUTPUT_FOLDER gets:
  clips/<id>.wav   one sentence each
  clips.json       [{id, file, voice, text, keywords, duration}]
  <session>.wav    the session's sentences one after the other, with the
                   lead silence before the first and each sentence's gap
                   after it
  <session>.json   {file, sample_rate, duration, sentences: [{text, keywords,
                   voice, start, end}]}, times in seconds

Each spoken sentence is trimmed of the silence the voice leaves around it, so
a sentence's start and end in the session are where its speech starts and
ends, to the sample. Piper runs without its random noise, espeak-ng is
deterministic and sox adds no dither, so the same sentences give the same
audio on one machine.
Uses the standard library, sox and espeak-ng.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

SAMPLE_RATE = 16000
CLIP_SECONDS = (3.0, 6.0)
SESSION_SECONDS = (120.0, 180.0)


def run(command, stdin_text=None):
    result = subprocess.run(command, input=stdin_text, text=True, capture_output=True)
    if result.returncode != 0:
        sys.exit(f"{command[0]} failed ({result.returncode}): {result.stderr.strip()[-400:]}")
    return result.stdout


def samples(path):
    return int(run(["soxi", "-s", path]).strip())


def speak(sentence, voice_program, voice_model, scratch, to):
    raw = os.path.join(scratch, "raw.wav")
    voice = sentence["voice"]
    if voice == "piper":
        run([voice_program, "--model", voice_model, "--output-file", raw,
             "--noise-scale", "0", "--noise-w-scale", "0"], stdin_text=sentence["text"])
    elif voice == "espeak":
        run(["espeak-ng", "-v", "en-us", "-s", "150", "-w", raw, sentence["text"]])
    else:
        sys.exit(f"unknown voice {voice!r}")
    # Down to 16 kHz mono 16-bit, without the voice's own silence at either
    # end, and without dither (random noise) so the same voice gives the same
    # samples.
    run(["sox", "-D", raw, "-r", str(SAMPLE_RATE), "-c", "1", "-b", "16", "-e", "signed-integer", to,
         "silence", "1", "0.02", "0.3%", "reverse", "silence", "1", "0.02", "0.3%", "reverse"])
    os.remove(raw)
    return samples(to)


def silence(seconds, scratch):
    path = os.path.join(scratch, f"silence-{seconds}.wav")
    if not os.path.exists(path):
        # The format before -n is the null input's, so no rate change shortens it.
        run(["sox", "-r", str(SAMPLE_RATE), "-c", "1", "-b", "16", "-e", "signed-integer", "-n",
             path, "trim", "0", f"{round(seconds * SAMPLE_RATE)}s"])
    return path


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: make-speech.py SENTENCES_JSON OUTPUT_FOLDER PIPER_PROGRAM PIPER_VOICE")
    sentences_file, output, piper, voice = sys.argv[1:]
    with open(sentences_file, encoding="utf-8") as f:
        sentences = json.load(f)

    os.makedirs(os.path.join(output, "clips"), exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="speech-")
    try:
        clips = []
        for clip in sentences["clips"]:
            name = f"clips/{clip['id']}.wav"
            count = speak(clip, piper, voice, scratch, os.path.join(output, name))
            seconds = count / SAMPLE_RATE
            if not CLIP_SECONDS[0] <= seconds <= CLIP_SECONDS[1]:
                sys.exit(f"{clip['id']} lasts {seconds:.2f} s, a clip lasts {CLIP_SECONDS} s")
            clips.append({"id": clip["id"], "file": name, "voice": clip["voice"],
                          "text": clip["text"], "keywords": clip["keywords"],
                          "duration": round(seconds, 4)})
        with open(os.path.join(output, "clips.json"), "w", encoding="utf-8") as f:
            json.dump(clips, f, indent=1)
            f.write("\n")

        session = sentences["session"]
        parts = [silence(session["lead_silence"], scratch)]
        position = round(session["lead_silence"] * SAMPLE_RATE)
        spoken = []
        for index, sentence in enumerate(session["sentences"]):
            part = os.path.join(scratch, f"sentence-{index:02}.wav")
            count = speak(sentence, piper, voice, scratch, part)
            gap = round(sentence["gap"] * SAMPLE_RATE)
            spoken.append({"text": sentence["text"], "keywords": sentence["keywords"],
                           "voice": sentence["voice"],
                           "start": round(position / SAMPLE_RATE, 4),
                           "end": round((position + count) / SAMPLE_RATE, 4)})
            parts += [part, silence(sentence["gap"], scratch)]
            position += count + gap
        name = f"{session['id']}.wav"
        run(["sox", "-D"] + parts + [os.path.join(output, name)])
        total = samples(os.path.join(output, name))
        if total != position:
            sys.exit(f"the session has {total} samples, its parts add up to {position}")
        seconds = total / SAMPLE_RATE
        if not SESSION_SECONDS[0] <= seconds <= SESSION_SECONDS[1]:
            sys.exit(f"the session lasts {seconds:.1f} s, it should last {SESSION_SECONDS} s")
        with open(os.path.join(output, f"{session['id']}.json"), "w", encoding="utf-8") as f:
            json.dump({"file": name, "sample_rate": SAMPLE_RATE, "duration": round(seconds, 4),
                       "sentences": spoken}, f, indent=1)
            f.write("\n")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
