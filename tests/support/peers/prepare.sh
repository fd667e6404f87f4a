#!/usr/bin/env bash
# Prepares the real peers the tests of the "realpeers" label run against:
# models from the model hub (converted where the programs need another
# format), recordings of real voices and the language-model server. Each peer
# has a folder of its own here with a prepare.sh that makes its part under
# $VELMORA_PEERS_DIR/<peer>/ and leaves a stamp when it is whole; a second run
# finds the stamps and downloads and builds nothing.
#
#   prepare.sh            every peer
#   prepare.sh NAME...    only these
#
# The peers folder: VELMORA_PEERS_DIR, else the user's cache folder's
# velmora/peers (the same folder the tests look in).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export VELMORA_PEERS_DIR=${VELMORA_PEERS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora/peers}
mkdir -p "$VELMORA_PEERS_DIR"

peers=("$@")
if [ ${#peers[@]} -eq 0 ]; then
  # In the order they depend on each other.
  for script in "$here"/*/prepare.sh; do
    [ -e "$script" ] || continue
    peers+=("$(basename "$(dirname "$script")")")
  done
  mapfile -t peers < <(printf '%s\n' "${peers[@]}" | sort)
fi

status=0
for peer in "${peers[@]}"; do
  start=$(date +%s)
  if bash "$here/$peer/prepare.sh"; then
    echo "peers: $peer ready ($(($(date +%s) - start)) s)"
  else
    echo "peers: $peer FAILED ($(($(date +%s) - start)) s)" >&2
    status=1
  fi
done
exit "$status"
