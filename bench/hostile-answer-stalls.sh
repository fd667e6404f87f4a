#!/usr/bin/env bash
# The main thread while a hostile loopback server sends an endless or a
# 256 MiB answer: the Ollama pull, the Ollama native stream and the
# OpenAI-compatible stream, and the answers over their bound of the HTTP
# client, the whisper-server exchange and the language-model clients, read
# off the clients' own tests (which check only what they hold, never these
# times: a loaded machine lengthens them). Each case's main-thread watch
# reports the longest wall-clock gap between two turns of the event loop and
# the thread's own processor time between two turns; the table gives the
# longest of each over the runs. ALL=0 runs the first three only.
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
# Each test program with the filter of its cases.
programs=("trovik_llm_tests")
filters=('CatalogFixture.APullHoldsItsBoundWhateverTheDaemonSends:*.AStreamedAnswerPastTheBoundIsRefused')
if [[ "${ALL:-1}" == 1 ]]; then
    programs+=("trovik_llm_tests" "base_net_tests" "trovik_whisper_tests")
    filters+=('CatalogFixture.APullLineWithoutEndStopsAtItsBound:OllamaNativeClient.AnAnswerOrAStreamedLinePastItsBoundIsAClearError:OpenAICompatibleClient.AnOversizedAnswerOrErrorIsNeverHeldWhole:OpenAICompatibleClient.AFramingLinePastItsBoundEndsTheCall'
        'HttpClient.AnAnswerOverItsBoundEndsWithAClearErrorWithoutBeingHeld:HttpClient.AnErrorAnswerKeepsOnlyItsFirstBytes:HttpClient.AFramingLinePastItsBoundEndsTheRequestAtOnce'
        'WhisperServerExchangeTest.AnAnswerPastItsBoundFailsWithoutBeingHeld')
fi
for program in "${programs[@]}"; do
    [[ -x "$build/tests/$program" ]] || { echo "no $build/tests/$program: build the target $program there first"; exit 1; }
done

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
  for ((p = 0; p < ${#programs[@]}; ++p)); do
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
        taskset -c "$cores" "$build/tests/${programs[p]}" --gtest_filter="${filters[p]}" 2>&1 >/dev/null)
    unset seen
  done
done

echo "longest main-thread gaps over $runs runs on cores $cores$([[ "${LOADED:-0}" == 1 ]] && echo ", two busy loops beside"), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg):"
for key in "${order[@]}"; do
    printf "  %-70s wall clock %4d ms  (processor time %3d ms)  goal 50 ms: %s\n" "${label[$key]:-$key}" \
        "${wall[$key]}" "${processor[$key]}" "$( (( ${wall[$key]} <= 50 )) && echo meets || echo misses)"
done
