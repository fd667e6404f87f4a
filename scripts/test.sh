#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build_dir=${VELMORA_BUILD_DIR:-build}
mkdir -p "$build_dir/Testing/results"
results="$(cd "$build_dir" && pwd)/Testing/results"
# The real models, recordings and servers of the "realpeers" cases are
# fetched, converted and built while the project builds and its other cases
# run; a second run on the same machine finds them in the cache folder.
bash tests/support/peers/prepare.sh >"$results/peers.log" 2>&1 &
peers=$!

# An include that crosses the layer map fails the run before anything is built.
python3 scripts/check-layers.py

jobs=${VELMORA_JOBS:-$(nproc)}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/velmora-ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}

# Assertions and checks of a Debug build, without the debug information only a
# debugger reads (VELMORA_DEBUG_INFO=full in a build of your own keeps it).
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_WERROR=ON -DVELMORA_DEBUG_INFO=none
cmake --build "$build_dir" --parallel "$jobs"

export QT_QPA_PLATFORM=offscreen
# The gallery sheets only render pictures for people to look at: they run
# after the cases that assert behaviour, each part with its own time.
status=0
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 300 -LE '^(gallery|realpeers)$' \
    --output-junit "$results/behaviour.xml" || status=1
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 300 -L '^gallery$' \
    --output-junit "$results/gallery.xml" || status=1
# The cases against real models and servers, once their peers are ready.
peers_status=0
wait "$peers" || peers_status=$?
cat "$results/peers.log" | grep '^peers: ' || true
if [ "$peers_status" -ne 0 ]; then
    echo "The real peers could not all be prepared; the end of $results/peers.log:" >&2
    tail -40 "$results/peers.log" >&2
fi
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 900 -L '^realpeers$' \
    --output-junit "$results/realpeers.xml" || status=1
# What a failed test said, again at the end where a log's reader looks first.
if [ "$status" -ne 0 ]; then
    python3 scripts/print-failures.py "$results/behaviour.xml" "$results/gallery.xml" "$results/realpeers.xml" || true
fi
exit "$status"
