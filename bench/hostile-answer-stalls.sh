#!/usr/bin/env bash
# The main thread while a hostile loopback server sends an endless or a
# 256 MiB answer: the Ollama pull, the Ollama native stream and the
# OpenAI-compatible stream, read off the clients' own tests. Each case's
# main-thread watch reports the longest wall-clock gap between two turns of
# the event loop and the thread's own processor time between two turns; the
# table gives the longest of each over the runs.
#
# The test process (its main thread, the HTTP client's thread and the
# server's) runs on the cores CORES names; LOADED=1 runs two busy loops on
# the same cores beside it.
#
# Usage: bench/hostile-answer-stalls.sh [build folder] [runs]
#   default: build-release 3; CORES=0,1
set -euo pipefail

build=$(realpath "${1:-build-release}")
runs=${2:-3}
cores=${CORES:-0,1}
tests="$build/tests/trovik_llm_tests"
[[ -x "$tests" ]] || { echo "no $tests: build the target trovik_llm_tests there first"; exit 1; }

# The cases in the order the tests run them.
declare -A label=(
    ["CatalogFixture.APullHoldsItsBoundWhateverTheDaemonSends#1"]="pull: progress lines, 256 MiB"
    ["CatalogFixture.APullHoldsItsBoundWhateverTheDaemonSends#2"]="pull: progress lines, endless"
    ["CatalogFixture.APullHoldsItsBoundWhateverTheDaemonSends#3"]="pull: lines that are not JSON, 256 MiB"
    ["CatalogFixture.APullHoldsItsBoundWhateverTheDaemonSends#4"]="pull: lines that are not JSON, endless"
    ["CatalogFixture.APullHoldsItsBoundWhateverTheDaemonSends#5"]="pull: pieces without a line feed, 256 MiB"
    ["CatalogFixture.APullHoldsItsBoundWhateverTheDaemonSends#6"]="pull: pieces without a line feed, endless"
    ["OllamaNativeClient.AStreamedAnswerPastTheBoundIsRefused#1"]="Ollama native stream: endless lines"
    ["OllamaNativeClient.AStreamedAnswerPastTheBoundIsRefused#2"]="Ollama native stream: 256 MiB of lines"
    ["OpenAICompatibleClient.AStreamedAnswerPastTheBoundIsRefused#1"]="OpenAI-compatible stream: endless deltas"
    ["OpenAICompatibleClient.AStreamedAnswerPastTheBoundIsRefused#2"]="OpenAI-compatible stream: 256 MiB of deltas"
)
filter='CatalogFixture.APullHoldsItsBoundWhateverTheDaemonSends:*.AStreamedAnswerPastTheBoundIsRefused'

loops=()
trap 'for p in "${loops[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
if [[ "${LOADED:-0}" == 1 ]]; then
    for _ in 1 2; do
        taskset -c "$cores" sh -c 'while :; do :; done' &
        loops+=($!)
    done
fi

declare -A wall processor
order=()
for ((run = 1; run <= runs; ++run)); do
    declare -A seen=()
    while IFS= read -r line; do
        [[ "$line" =~ ^main-thread\ watch:\ ([^:]+):\ longest\ wall-clock\ gap\ ([0-9]+)\ ms\ [^,]*,\ processor\ time\ ([0-9]+)\ ms ]] || continue
        test=${BASH_REMATCH[1]}
        seen[$test]=$(( ${seen[$test]:-0} + 1 ))
        key="$test#${seen[$test]}"
        if [[ ! -v "wall[$key]" ]]; then
            order+=("$key")
            wall[$key]=0
            processor[$key]=0
        fi
        (( BASH_REMATCH[2] > wall[$key] )) && wall[$key]=${BASH_REMATCH[2]}
        (( BASH_REMATCH[3] > processor[$key] )) && processor[$key]=${BASH_REMATCH[3]}
    done < <(VELMORA_MAIN_THREAD_WATCH_REPORT=1 QT_QPA_PLATFORM=offscreen \
        taskset -c "$cores" "$tests" --gtest_filter="$filter" 2>&1 >/dev/null)
    unset seen
done

echo "longest main-thread gaps over $runs runs on cores $cores$([[ "${LOADED:-0}" == 1 ]] && echo ", two busy loops beside"), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg):"
for key in "${order[@]}"; do
    printf "  %-46s wall clock %4d ms  (processor time %3d ms)  goal 50 ms: %s\n" "${label[$key]:-$key}" \
        "${wall[$key]}" "${processor[$key]}" "$( (( ${wall[$key]} <= 50 )) && echo meets || echo misses)"
done
