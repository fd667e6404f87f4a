#!/usr/bin/env python3
"""Speaks the sentences of sentences.json into 16 kHz mono 16-bit WAV files.

    make-speech.py SENTENCES_JSON OUTPUT_FOLDER PIPER_PYTHON PIPER_VOICES_FOLDER

PIPER_PYTHON is the Python of piper's environment, which runs
speak-piper.py beside this script once for each voice; PIPER_VOICES_FOLDER
holds the piper voices by file name (VOICES below).

OUTPUT_FOLDER gets:
  clips/<id>.wav   one sentence each
  clips.json       [{id, file, voice, text, keywords, duration}]
  <session>.wav    for each session, its sentences one after the other, with
                   the lead silence before the first and the gaps between
                   them, padded with silence to the session's duration when
                   it names one
  <session>.json   {file, sample_rate, duration, sentences: [{text, keywords,
                   voice, start, end}]}, times in seconds

A session sentence is followed by its gap, unless the next one says where
it starts ("start_at") or ends ("end_at"): then the gap before it is what
puts it there. That places speech exactly where a test needs it, around the
cut of a long file, say.

Each spoken sentence is trimmed of the silence the voice leaves around it, so
a sentence's start and end in the session are where its speech starts and
ends, to the sample. Piper runs without its random noise, espeak-ng is
deterministic and sox adds no dither, so the same sentences give the same
audio on one machine. A sentence said twice by one voice is spoken once.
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
# The shortest and longest silence a placed sentence may leave before it.
PLACED_GAP_SECONDS = (0.3, 8.0)
VOICES = {
    "piper": "en_US-ljspeech-medium.onnx",
    "piper-cori": "en_GB-cori-high.onnx",
}


def run(command, stdin_text=None):
    result = subprocess.run(command, input=stdin_text, text=True, capture_output=True)
    if result.returncode != 0:
        sys.exit(f"{command[0]} failed ({result.returncode}): {result.stderr.strip()[-400:]}")
    return result.stdout


def samples(path):
    return int(run(["soxi", "-s", path]).strip())


class Speaker:
    def __init__(self, piper_python, voices, scratch):
        self.piper_python = piper_python
        self.voices = voices
        self.scratch = scratch
        self.spoken = {}
        self.piper_raw = {}

    def speak_piper_first(self, sentences):
        """Speaks every piper sentence beforehand, each voice loaded once."""
        todo = {}
        for sentence in sentences:
            if sentence["voice"] in VOICES:
                key = (sentence["voice"], sentence["text"])
                if key not in self.piper_raw:
                    self.piper_raw[key] = os.path.join(self.scratch, f"piper-{len(self.piper_raw)}.wav")
                    todo.setdefault(sentence["voice"], []).append(key)
        speaker = os.path.join(os.path.dirname(os.path.abspath(__file__)), "speak-piper.py")
        for voice, keys in todo.items():
            lines = "".join(json.dumps({"text": text, "to": self.piper_raw[(voice, text)]}) + "\n"
                            for _, text in keys)
            run([self.piper_python, speaker, os.path.join(self.voices, VOICES[voice])], stdin_text=lines)

    def speak(self, sentence, to):
        """Writes the sentence to `to` and returns its sample count."""
        key = (sentence["voice"], sentence.get("spoken", sentence["text"]))
        if key in self.spoken:
            shutil.copyfile(self.spoken[key][0], to)
            return self.spoken[key][1]
        raw = os.path.join(self.scratch, "raw.wav")
        voice = sentence["voice"]
        if voice in VOICES:
            raw = self.piper_raw[key]
        elif voice == "espeak":
            run(["espeak-ng", "-v", "en-us", "-s", "150", "-w", raw, sentence["text"]])
        elif voice == "espeak-cmn":
            # Mandarin from pinyin with tone digits: the cmn-latn-pinyin voice
            # reads the digits as tones.
            run(["espeak-ng", "-v", "cmn-latn-pinyin", "-s", "150", "-w", raw, sentence["spoken"]])
        else:
            sys.exit(f"unknown voice {voice!r}")
        # Down to 16 kHz mono 16-bit, without the voice's own silence at either
        # end, and without dither (random noise) so the same voice gives the same
        # samples.
        run(["sox", "-D", raw, "-r", str(SAMPLE_RATE), "-c", "1", "-b", "16", "-e", "signed-integer", to,
             "silence", "1", "0.02", "0.3%", "reverse", "silence", "1", "0.02", "0.3%", "reverse"])
        os.remove(raw)
        count = samples(to)
        kept = os.path.join(self.scratch, f"spoken-{len(self.spoken)}.wav")
        shutil.copyfile(to, kept)
        self.spoken[key] = (kept, count)
        return count


def silence_samples(count, scratch):
    path = os.path.join(scratch, f"silence-{count}.wav")
    if not os.path.exists(path):
        # The format before -n is the null input's, so no rate change shortens it.
        run(["sox", "-r", str(SAMPLE_RATE), "-c", "1", "-b", "16", "-e", "signed-integer", "-n",
             path, "trim", "0", f"{count}s"])
    return path


def make_session(session, speaker, scratch, output):
    sid = session["id"]
    lead = round(session["lead_silence"] * SAMPLE_RATE)
    parts = [silence_samples(lead, scratch)]
    position = lead
    spoken = []
    gap = None  # the gap the sentence before asks for
    for index, sentence in enumerate(session["sentences"]):
        part = os.path.join(scratch, f"{sid}-{index:03}.wav")
        count = speaker.speak(sentence, part)
        if "start_at" in sentence or "end_at" in sentence:
            start = (round(sentence["start_at"] * SAMPLE_RATE) if "start_at" in sentence
                     else round(sentence["end_at"] * SAMPLE_RATE) - count)
            placed = start - position
            if index == 0 or not PLACED_GAP_SECONDS[0] * SAMPLE_RATE <= placed <= PLACED_GAP_SECONDS[1] * SAMPLE_RATE:
                sys.exit(f"{sid}: sentence {index} cannot be placed at {start / SAMPLE_RATE:.2f} s "
                         f"(the one before ends at {position / SAMPLE_RATE:.2f} s)")
            gap = placed
        if gap is not None:
            parts.append(silence_samples(gap, scratch))
            position += gap
        spoken.append({"text": sentence["text"], "keywords": sentence.get("keywords", []),
                       "voice": sentence["voice"],
                       "start": round(position / SAMPLE_RATE, 4),
                       "end": round((position + count) / SAMPLE_RATE, 4)})
        parts.append(part)
        position += count
        gap = round(sentence["gap"] * SAMPLE_RATE)
    if "duration" in session:
        total = round(session["duration"] * SAMPLE_RATE)
        if total < position:
            sys.exit(f"{sid}: the sentences last {position / SAMPLE_RATE:.2f} s, longer than "
                     f"{session['duration']} s")
        if total > position:
            parts.append(silence_samples(total - position, scratch))
            position = total
    else:
        parts.append(silence_samples(gap, scratch))
        position += gap
    name = f"{sid}.wav"
    run(["sox", "-D"] + parts + [os.path.join(output, name)])
    total = samples(os.path.join(output, name))
    if total != position:
        sys.exit(f"{sid}: the session has {total} samples, its parts add up to {position}")
    seconds = total / SAMPLE_RATE
    low, high = session["seconds"]
    if not low <= seconds <= high:
        sys.exit(f"{sid}: the session lasts {seconds:.1f} s, it should last {low} to {high} s")
    with open(os.path.join(output, f"{sid}.json"), "w", encoding="utf-8") as f:
        json.dump({"file": name, "sample_rate": SAMPLE_RATE, "duration": round(seconds, 4),
                   "sentences": spoken}, f, indent=1, ensure_ascii=False)
        f.write("\n")


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: make-speech.py SENTENCES_JSON OUTPUT_FOLDER PIPER_PYTHON PIPER_VOICES_FOLDER")
    sentences_file, output, piper_python, voices = sys.argv[1:]
    with open(sentences_file, encoding="utf-8") as f:
        sentences = json.load(f)

    os.makedirs(os.path.join(output, "clips"), exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="speech-")
    try:
        speaker = Speaker(piper_python, voices, scratch)
        speaker.speak_piper_first(sentences["clips"]
                                  + [s for session in sentences["sessions"] for s in session["sentences"]])
        clips = []
        for clip in sentences["clips"]:
            name = f"clips/{clip['id']}.wav"
            count = speaker.speak(clip, os.path.join(output, name))
            seconds = count / SAMPLE_RATE
            if not CLIP_SECONDS[0] <= seconds <= CLIP_SECONDS[1]:
                sys.exit(f"{clip['id']} lasts {seconds:.2f} s, a clip lasts {CLIP_SECONDS} s")
            clips.append({"id": clip["id"], "file": name, "voice": clip["voice"],
                          "text": clip["text"], "keywords": clip["keywords"],
                          "duration": round(seconds, 4)})
        with open(os.path.join(output, "clips.json"), "w", encoding="utf-8") as f:
            json.dump(clips, f, indent=1, ensure_ascii=False)
            f.write("\n")

        for session in sentences["sessions"]:
            make_session(session, speaker, scratch, output)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
