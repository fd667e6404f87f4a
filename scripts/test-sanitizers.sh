#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer into a
# build folder of their own and runs them all. Not part of the test command:
# the build takes about twice as long and the tests run several times slower.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build_dir=${VELMORA_SANITIZER_BUILD_DIR:-build-sanitizers}
jobs=${VELMORA_JOBS:-$(nproc)}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/velmora-ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}

# File and line in the reports' stacks, nothing more.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_WERROR=ON -DVELMORA_DEBUG_INFO=lines \
  -DVELMORA_SANITIZERS=ON
cmake --build "$build_dir" --parallel "$jobs"

# Leaks are reported too; the suppressions name only third-party libraries:
# those that keep process-wide caches until exit, and one that reads past a
# reply of the X server. A read of a local or a temporary after its scope has
# ended is reported (the build marks each scope's end for it).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_scope=1:detect_stack_use_after_return=0:suppressions=$PWD/scripts/sanitizer-address.supp}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/sanitizer-leaks.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 900
