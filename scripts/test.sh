#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# An include that crosses the layer map fails the run before anything is built.
python3 scripts/check-layers.py

build_dir=${VELMORA_BUILD_DIR:-build}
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
results="$(cd "$build_dir" && pwd)/Testing/results"
mkdir -p "$results"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 300 -LE '^gallery$' \
    --output-junit "$results/behaviour.xml" || status=1
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 300 -L '^gallery$' \
    --output-junit "$results/gallery.xml" || status=1
# What a failed test said, again at the end where a log's reader looks first.
if [ "$status" -ne 0 ]; then
    python3 scripts/print-failures.py "$results/behaviour.xml" "$results/gallery.xml" || true
fi
exit "$status"
