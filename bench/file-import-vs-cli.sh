#!/usr/bin/env bash
# Compares the file import's road (velmora_file_import_bench: the session's
# copy, the slices cut in one decoding pass, each slice through the warm
# whisper-server with the import's own request) with bare whisper-cli on the
# whole file, with timestamps (whisper.cpp's default) and without ("-nt"),
# pinned to the same cores, for a WAV and the same audio as MP3. The speech
# is espeak-ng's, repeated with sox to length; ffmpeg makes the MP3.
#
# Usage: [SPEECH=<wav>] [LENGTH=<seconds>] [SENTENCES=<session json>] \
#          bench/file-import-vs-cli.sh <build dir> [model] [cores]
#   model: a ggml model (default: tests/fixtures/whisper/for-tests-ggml-tiny.bin)
#   cores: a taskset list (default 0-3; whisper.cpp uses 4 threads by default)
#   SPEECH: a recording repeated to length instead of espeak-ng's sentence
#     (for example a spoken file of tests/support/peers/speech/)
#   LENGTH: the file's length in seconds (default 1800; the recording's own
#     length when SENTENCES is given)
#   SENTENCES: the session manifest of SPEECH (lecture.json, say): each text
#     is then scored against its sentences, sentences lost and word error
#     (bench/score-transcript.py)
#   LANGUAGE: the language asked for (default en with SENTENCES, else auto)
set -euo pipefail

build=${1:?usage: bench/file-import-vs-cli.sh <build dir> [model] [cores]}
here=$(cd "$(dirname "$0")/.." && pwd)
model=${2:-$here/tests/fixtures/whisper/for-tests-ggml-tiny.bin}
cores=${3:-0-3}
bench=$build/bench/velmora_file_import_bench
cli=$(command -v whisper-cli || echo "$HOME/.local/bin/whisper-cli")
threads=$(( $(taskset -c "$cores" nproc) < 4 ? $(taskset -c "$cores" nproc) : 4 ))
# The programs' own log lines would drown the figures.
export QT_LOGGING_RULES=${QT_LOGGING_RULES:-"com.velmora.*=false"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sentences=${SENTENCES:-}
if [ -n "$sentences" ]; then
    language=${LANGUAGE:-en}
    length=${LENGTH:-$(soxi -D "$SPEECH")}
else
    language=${LANGUAGE:-auto}
    length=${LENGTH:-1800}
fi
if [ -n "${SPEECH:-}" ]; then
    cp "$SPEECH" "$work/phrase.wav"
else
    espeak-ng -w "$work/phrase.wav" "The budget meeting starts with the quarterly numbers and then moves on to hiring plans for next year."
fi
phrase=$(soxi -D "$work/phrase.wav")
repeats=$(python3 -c "import math; print(max(0, math.ceil($length / $phrase) - 1))")
sox "$work/phrase.wav" -r 16000 -c 1 -b 16 "$work/long.wav" repeat "$repeats" trim 0 "$length"
ffmpeg -hide_banner -loglevel error -y -i "$work/long.wav" -c:a libmp3lame -b:a 64k "$work/long.mp3"

seconds() { python3 -c "import time; print(time.monotonic())"; }
score() {
    if [ -n "$sentences" ]; then
        python3 "$here/bench/score-transcript.py" "$sentences" "$1" 2>/dev/null
    fi
}

echo "cores $cores, $threads threads, model $(basename "$model"), language $language, audio $(soxi -D "$work/long.wav") s"
# whisper-cli runs right before each import, so all three see the same load.
for file in long.wav long.mp3; do
    declare -A took=()
    for mode in timestamps nt; do
        flags=()
        [ "$mode" = nt ] && flags=(-nt)
        start=$(seconds)
        taskset -c "$cores" "$cli" -m "$model" -f "$work/long.wav" -t "$threads" -l "$language" "${flags[@]}" \
            -otxt -of "$work/cli-$mode" >/dev/null 2>&1
        took[$mode]=$(python3 -c "print(round($(seconds) - $start, 2))")
        echo "whisper-cli ($mode) long.wav ${took[$mode]} s $(score "$work/cli-$mode.txt")"
    done
    line=$(taskset -c "$cores" "$bench" "$work/$file" "$model" "$language" "$work/import.txt")
    total=$(sed -E 's/.*total_s=([0-9.]+).*/\1/' <<<"$line")
    echo "import $line $(score "$work/import.txt")"
    python3 -c "print('  import / whisper-cli: %.2fx (with timestamps), %.2fx (-nt)' % ($total / ${took[timestamps]}, $total / ${took[nt]}))"
done
