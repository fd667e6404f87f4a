#!/usr/bin/env bash
# The main thread while a hostile loopback server sends an endless or a
# 256 MiB answer: the Ollama pull, the Ollama native stream and the
# OpenAI-compatible stream, and the answers over their bound of the HTTP
# client, the whisper-server exchange and the language-model clients, read
# off the clients' own tests (which check only what they hold, never these
# times: a loaded machine lengthens them); and while a whole answer of
# 15 MiB is parsed (the OpenAI-compatible and the Ollama client, and a
# whisper-server answer through the warm session) and while
# the Qwen runtime archive and, beside it, a Whisper model are written out
# from a sender faster than the disk. Each case's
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
# Each test program and the cases it runs.
programs=(trovik_llm_tests trovik_engines_tests trovik_whispermodels_tests base_net_tests trovik_whisper_tests)
declare -A filters=(
    [trovik_llm_tests]='CatalogFixture.APullHoldsItsBoundWhateverTheDaemonSends:*.AStreamedAnswerPastTheBoundIsRefused:OpenAICompatibleClient.AnOversizedAnswerOrErrorIsNeverHeldWhole:OllamaNativeClient.AnAnswerOrAStreamedLinePastItsBoundIsAClearError:CatalogFixture.APullLineWithoutEndStopsAtItsBound:OpenAICompatibleClient.AFramingLinePastItsBoundEndsTheCall'
    [base_net_tests]='HttpClient.AnAnswerOverItsBoundEndsWithAClearErrorWithoutBeingHeld:HttpClient.AnErrorAnswerKeepsOnlyItsFirstBytes:HttpClient.AFramingLinePastItsBoundEndsTheRequestAtOnce'
    [trovik_whisper_tests]='WhisperServerExchangeTest.AnAnswerPastItsBoundFailsWithoutBeingHeld:WhisperPersistentSessionInferenceTest.ALongSlicesAnswerOf15MiBIsRecognisedWhole'
    [trovik_engines_tests]='QwenManagedRuntimeFiles.AFastSenderIsHeldToTheBoundAndNeverMovedIntoPlace'
    [trovik_whispermodels_tests]='WhisperModelDownloadTest.AFastSenderIsHeldToTheBoundWhateverTheFraming'
)
for program in "${programs[@]}"; do
    [[ -x "$build/tests/$program" ]] || { echo "no $build/tests/$program: build the target $program there first"; exit 1; }
done

# The cases in the order the tests run them; the goal is 50 ms unless named.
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
    ["OpenAICompatibleClient.AnOversizedAnswerOrErrorIsNeverHeldWhole#3"]="OpenAI-compatible: a whole answer of 15 MiB"
    ["OllamaNativeClient.AnAnswerOrAStreamedLinePastItsBoundIsAClearError#3"]="Ollama: a whole answer of 15 MiB"
    ["WhisperPersistentSessionInferenceTest.ALongSlicesAnswerOf15MiBIsRecognisedWhole#1"]="whisper-server: a whole answer of 15 MiB"
    ["QwenManagedRuntimeFiles.AFastSenderIsHeldToTheBoundAndNeverMovedIntoPlace#1"]="Qwen archive: endless chunks"
    ["QwenManagedRuntimeFiles.AFastSenderIsHeldToTheBoundAndNeverMovedIntoPlace#2"]="Qwen archive: endless to the close"
    ["QwenManagedRuntimeFiles.AFastSenderIsHeldToTheBoundAndNeverMovedIntoPlace#3"]="Qwen archive: 256 MiB of chunks"
    ["QwenManagedRuntimeFiles.AFastSenderIsHeldToTheBoundAndNeverMovedIntoPlace#4"]="Qwen archive: 256 MiB to the close"
    ["WhisperModelDownloadTest.AFastSenderIsHeldToTheBoundWhateverTheFraming#1"]="Whisper model: endless chunks"
    ["WhisperModelDownloadTest.AFastSenderIsHeldToTheBoundWhateverTheFraming#2"]="Whisper model: endless to the close"
    ["WhisperModelDownloadTest.AFastSenderIsHeldToTheBoundWhateverTheFraming#3"]="Whisper model: 256 MiB of chunks"
    ["WhisperModelDownloadTest.AFastSenderIsHeldToTheBoundWhateverTheFraming#4"]="Whisper model: 256 MiB to the close"
)
declare -A skipped=()
declare -A goal=(
    ["OpenAICompatibleClient.AnOversizedAnswerOrErrorIsNeverHeldWhole#3"]=25
    ["OllamaNativeClient.AnAnswerOrAStreamedLinePastItsBoundIsAClearError#3"]=25
    ["WhisperPersistentSessionInferenceTest.ALongSlicesAnswerOf15MiBIsRecognisedWhole#1"]=25
    ["QwenManagedRuntimeFiles.AFastSenderIsHeldToTheBoundAndNeverMovedIntoPlace#1"]=25
    ["QwenManagedRuntimeFiles.AFastSenderIsHeldToTheBoundAndNeverMovedIntoPlace#2"]=25
    ["QwenManagedRuntimeFiles.AFastSenderIsHeldToTheBoundAndNeverMovedIntoPlace#3"]=25
    ["QwenManagedRuntimeFiles.AFastSenderIsHeldToTheBoundAndNeverMovedIntoPlace#4"]=25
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
  for program in "${programs[@]}"; do
    declare -A seen=()
    while IFS= read -r line; do
        [[ "$line" =~ ^main-thread\ watch:\ ([^:]+):\ longest\ wall-clock\ gap\ ([0-9]+)\ ms\ [^,]*,\ processor\ time\ ([0-9]+)\ ms ]] || continue
        test=${BASH_REMATCH[1]}
        seen[$test]=$(( ${seen[$test]:-0} + 1 ))
        key="$test#${seen[$test]}"
        [[ -v "skipped[$key]" ]] && continue
        if [[ ! -v "wall[$key]" ]]; then
            order+=("$key")
            wall[$key]=0
            processor[$key]=0
        fi
        (( BASH_REMATCH[2] > wall[$key] )) && wall[$key]=${BASH_REMATCH[2]}
        (( BASH_REMATCH[3] > processor[$key] )) && processor[$key]=${BASH_REMATCH[3]}
    done < <(VELMORA_MAIN_THREAD_WATCH_REPORT=1 QT_QPA_PLATFORM=offscreen \
        taskset -c "$cores" "$build/tests/$program" --gtest_filter="${filters[$program]}" 2>&1 >/dev/null)
    unset seen
  done
done

echo "longest main-thread gaps over $runs runs on cores $cores$([[ "${LOADED:-0}" == 1 ]] && echo ", two busy loops beside"), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg):"
for key in "${order[@]}"; do
    limit=${goal[$key]:-50}
    printf "  %-70s wall clock %4d ms  (processor time %3d ms)  goal %d ms: %s\n" "${label[$key]:-$key}" \
        "${wall[$key]}" "${processor[$key]}" "$limit" "$( (( ${wall[$key]} <= limit )) && echo meets || echo misses)"
done
