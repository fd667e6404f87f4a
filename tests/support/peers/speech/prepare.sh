#!/usr/bin/env bash
# Recordings of real English speech for the "realpeers" cases, spoken at
# preparation time by piper (the rhasspy/piper-voices voices
# en_US-ljspeech-medium and en_GB-cori-high from the model hub) and by
# espeak-ng, as 16 kHz mono 16-bit WAV under $VELMORA_PEERS_DIR/speech/:
#
#   clips/<id>.wav, clips.json   short clips of one sentence each
#   meeting.wav, meeting.json    a spoken session of two to three minutes and
#                                each sentence's text, start and end
#   lecture.wav, lecture.json    ten minutes of distinct sentences, two voices
#   seam.wav, seam.json          fifteen minutes with pauses placed around the
#                                first cut of the file import
#
# The sentences are in sentences.json beside this script (make-speech.py
# says what the manifests hold). Piper runs from its own Python environment,
# as a program only.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../common.sh
source "$here/../common.sh"
peer_begin speech

digests=$here/voice.sha256
stamp=$peer_dir/stamp
requirements=(piper-tts==1.8.0 onnxruntime==1.32.0 numpy==2.4.6 flatbuffers==26.12.11
  packaging==26.4 pathvalidate==3.3.1 protobuf==7.37.1)
stamp_text=$( (cat "$digests" "$here/sentences.json" "$here/make-speech.py" "$here/speak-piper.py" "$0"
  printf '%s\n' "${requirements[@]}") | sha256sum | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null)" = "$stamp_text" ]; then
  say "ready (stamp found)"
  exit 0
fi
rm -f "$stamp"

for program in sox soxi espeak-ng; do
  command -v "$program" >/dev/null || fail "$program is missing (Debian: sox, espeak-ng; scripts/install-deps.sh)"
done

make_venv "$peer_dir/venv" "${requirements[@]}"

# Two piper voices of the model hub, by their folder there.
for voice in en/en_US/ljspeech/medium/en_US-ljspeech-medium en/en_GB/cori/high/en_GB-cori-high; do
  name=$(basename "$voice")
  for file in "$name.onnx" "$name.onnx.json"; do
    hub_fetch rhasspy/piper-voices "$(dirname "$voice")/$file" "$peer_dir/voice/$file"
  done
  check_digests "$digests" "voice/$name.onnx" "voice/$name.onnx.json"
done

say "speaking the sentences"
staging=$(mktemp -d "$peer_dir/.staging.XXXXXX")
trap 'rm -rf "$staging"' EXIT
python3 "$here/make-speech.py" "$here/sentences.json" "$staging" \
  "$peer_dir/venv/bin/python" "$peer_dir/voice" || fail "the sentences could not be spoken"
made=(clips clips.json)
for session in meeting lecture seam; do
  made+=("$session.wav" "$session.json")
done
for name in "${made[@]}"; do
  rm -rf "${peer_dir:?}/$name"
  mv "$staging/$name" "$peer_dir/"
done

echo "$stamp_text" >"$stamp"
say "ready: $(ls "$peer_dir/clips" | wc -l) clips, meeting.wav ($(soxi -D "$peer_dir/meeting.wav") s), lecture.wav ($(soxi -D "$peer_dir/lecture.wav") s) and seam.wav ($(soxi -D "$peer_dir/seam.wav") s)"
