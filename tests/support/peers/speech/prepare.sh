#!/usr/bin/env bash
# Recordings of real English speech for the "realpeers" cases, spoken at
# preparation time by piper (the rhasspy/piper-voices voice
# en_US-ljspeech-medium from the model hub) and by espeak-ng, as 16 kHz mono
# 16-bit WAV under $VELMORA_PEERS_DIR/speech/:
#
#   clips/<id>.wav, clips.json   short clips of one sentence each
#   meeting.wav, meeting.json    a spoken session of two to three minutes and
#                                each sentence's text, start and end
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
stamp_text=$( (cat "$digests" "$here/sentences.json" "$here/make-speech.py" "$0"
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

voice=en_US-ljspeech-medium
for file in "$voice.onnx" "$voice.onnx.json"; do
  hub_fetch rhasspy/piper-voices "en/en_US/ljspeech/medium/$file" "$peer_dir/voice/$file"
done
check_digests "$digests" "voice/$voice.onnx" "voice/$voice.onnx.json"

say "speaking the sentences"
staging=$(mktemp -d "$peer_dir/.staging.XXXXXX")
trap 'rm -rf "$staging"' EXIT
python3 "$here/make-speech.py" "$here/sentences.json" "$staging" \
  "$peer_dir/venv/bin/piper" "$peer_dir/voice/$voice.onnx" || fail "the sentences could not be spoken"
rm -rf "$peer_dir/clips" "$peer_dir/clips.json" "$peer_dir/meeting.wav" "$peer_dir/meeting.json"
mv "$staging/clips" "$staging/clips.json" "$staging/meeting.wav" "$staging/meeting.json" "$peer_dir/"

echo "$stamp_text" >"$stamp"
say "ready: $(ls "$peer_dir/clips" | wc -l) clips and meeting.wav ($(soxi -D "$peer_dir/meeting.wav") s)"
