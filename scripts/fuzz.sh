#!/usr/bin/env bash
# Fuzzes the readers of outside input: scripts/fuzz.sh [TARGET] [SECONDS].
# Every target of tests/fuzz/targets/ (or TARGET alone) runs SECONDS (60 by
# default) under AFL++, built with its GCC instrumentation and with
# AddressSanitizer and UndefinedBehaviorSanitizer into build-fuzz/; the
# corpus of tests/fuzz/corpus/<target>/ seeds it. VELMORA_FUZZ_JOBS targets
# run at once (1 by default). What a run finds stays in
# build-fuzz/findings/<target>/default/{crashes,hangs}/: once mended, put
# each input into the target's corpus, where the test suite replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:-all}
seconds=${2:-60}
jobs=${VELMORA_FUZZ_JOBS:-1}
build_dir=${VELMORA_FUZZ_BUILD_DIR:-build-fuzz}

bash scripts/install-deps.sh --fuzz

if [ "$target" = all ]; then
  targets=()
  for harness in tests/fuzz/targets/*.cpp; do
    targets+=("$(basename "$harness" .cpp)")
  done
else
  if [ ! -f "tests/fuzz/targets/$target.cpp" ]; then
    echo "fuzz: no target $target in tests/fuzz/targets/" >&2
    exit 2
  fi
  targets=("$target")
fi

export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/velmora-ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
# AFL++'s GCC plugin where it works with the installed compiler (it
# instruments better and gives persistent mode), else its classic GCC mode:
# Debian 12's plugin refuses its own GCC, and Clang cannot compile this C++.
# The build keeps its own optimisation level (AFL_DONT_OPTIMIZE) so the
# cache stays usable.
export AFL_QUIET=1 AFL_DONT_OPTIMIZE=1
cc=afl-gcc cxx=afl-g++
probe=$(mktemp -d)
if echo 'int main() { return 0; }' >"$probe/probe.cpp" \
    && afl-g++-fast "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1; then
  cc=afl-gcc-fast cxx=afl-g++-fast
fi
rm -rf "$probe"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_C_COMPILER=$cc -DCMAKE_CXX_COMPILER=$cxx \
  -DCMAKE_BUILD_TYPE=Debug -DVELMORA_DEBUG_INFO=none -DVELMORA_SANITIZERS=ON -DVELMORA_BUILD_TESTS=OFF \
  -DVELMORA_FUZZ=ON >/dev/null
cmake --build "$build_dir" --parallel "${VELMORA_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

# A report aborts, so the fuzzer sees it as a crash. The memory limit is
# the sanitizer's (AFL's own cannot be used with AddressSanitizer's
# reserved shadow memory); leaks are left to the sanitizer test run.
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1:hard_rss_limit_mb=2048:malloc_limit_mb=2048
export UBSAN_OPTIONS=abort_on_error=1:halt_on_error=1:symbolize=0
export AFL_SKIP_CPUFREQ=1 AFL_NO_AFFINITY=1 AFL_NO_UI=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
export QT_QPA_PLATFORM=offscreen

fuzz_one() {
  local name=$1
  local findings="$build_dir/findings/$name"
  rm -rf "$findings"
  mkdir -p "$findings"
  # The keys a JSON reader looks for, where the target has a dictionary.
  local dictionary=()
  if [ -f "tests/fuzz/dictionaries/$name.dict" ]; then
    dictionary=(-x "tests/fuzz/dictionaries/$name.dict")
  fi
  # One second per input; an input over it is kept under hangs/. The
  # inputs go through shared memory, many in one process (persistent mode),
  # where the installed AFL++ builds that; else one a process on standard
  # input.
  nice -n 10 afl-fuzz -i "tests/fuzz/corpus/$name" -o "$findings" "${dictionary[@]}" -m none -t 1000 \
    -V "$seconds" -- "$build_dir/fuzz/fuzz_$name" >"$findings/afl.log" 2>&1 || true
}

# What a run did: executions, their rate, the edges reached and the map's
# density, and what it found; an input is slow only when it takes over a
# second again when replayed alone.
report() {
  local name=$1
  local stats="$build_dir/findings/$name/default/fuzzer_stats"
  if [ ! -f "$stats" ]; then
    echo "$name: the fuzzer did not start (see $build_dir/findings/$name/afl.log)"
    return 1
  fi
  local value
  value() { sed -n "s/^$1 *: //p" "$stats"; }
  local slow=0 hang
  for hang in "$build_dir/findings/$name/default/hangs"/id:*; do
    [ -e "$hang" ] || continue
    if ! timeout 1 "$build_dir/fuzz/fuzz_$name" "$hang" >/dev/null 2>&1; then
      slow=$((slow + 1))
    fi
  done
  echo "$name: $(value execs_done) executions, $(value execs_per_sec)/s, $(value edges_found) edges" \
    "($(value bitmap_cvg) of the map), $(value saved_crashes) crashes, $slow slow inputs"
  [ "$(value saved_crashes)" = 0 ] && [ "$slow" = 0 ]
}

running=0
for name in "${targets[@]}"; do
  fuzz_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

status=0
for name in "${targets[@]}"; do
  report "$name" || status=1
done
exit $status
