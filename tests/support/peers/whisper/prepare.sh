#!/usr/bin/env bash
# The real Whisper models of the "realpeers" cases: openai/whisper-tiny and
# openai/whisper-base from the model hub, converted to the ggml files
# whisper.cpp loads, as $VELMORA_PEERS_DIR/whisper/ggml-tiny.bin and
# ggml-base.bin.
#
# download -> check the checkpoint's digests -> convert -> check the converted
# file's digest -> stamp. Every digest is in models.sha256 beside this script;
# the converter is deterministic, so a converted file that differs means the
# converter or its packages changed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../common.sh
source "$here/../common.sh"
peer_begin whisper

digests=$here/models.sha256
converter=$here/convert-whisper-to-ggml.py
stamp=$peer_dir/stamp
stamp_text=$(cat "$digests" "$converter" "$0" | sha256sum | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null)" = "$stamp_text" ]; then
  say "ready (stamp found)"
  exit 0
fi
rm -f "$stamp"

make_venv "$peer_dir/venv" numpy==2.4.6 safetensors==0.8.0

for size in tiny base; do
  files=(config.json vocab.json preprocessor_config.json model.safetensors)
  sources=()
  for file in "${files[@]}"; do
    hub_fetch "openai/whisper-$size" "$file" "$peer_dir/source/$size/$file"
    sources+=("source/$size/$file")
  done
  check_digests "$digests" "${sources[@]}"
  if [ -f "$peer_dir/ggml-$size.bin" ] \
    && (check_digests "$digests" "ggml-$size.bin") 2>/dev/null; then
    continue
  fi
  say "converting whisper-$size"
  "$peer_dir/venv/bin/python" "$converter" "$peer_dir/source/$size" "$peer_dir/ggml-$size.bin" \
    || fail "the conversion of whisper-$size failed"
  check_digests "$digests" "ggml-$size.bin"
done

echo "$stamp_text" >"$stamp"
say "ready: ggml-tiny.bin and ggml-base.bin"
