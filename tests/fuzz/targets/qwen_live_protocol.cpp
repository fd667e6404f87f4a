// A line of the Qwen live helper's standard output, as the client reads it:
// every reading of the line is pure and none fails on what the helper (or a
// process in its place) may print.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/engines/qwen/QwenLiveAsr.h"

using velmora::QwenLiveAsr;
using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(qwen_live_protocol)
{
    QString line;
    if (!velmora::fuzz::decodeUtf8(input, line))
        line = QString::fromUtf8(input);
    const auto event = QwenLiveAsr::parseEvent(line);
    require(QwenLiveAsr::parseEvent(line) == event, "a line reads the same twice");
    require(QwenLiveAsr::eventRequestID(line) == QwenLiveAsr::eventRequestID(line),
        "an id reads the same twice");
    for (const char* key : { "generate_ms", "load_ms" }) {
        const auto ms = QwenLiveAsr::timingMilliseconds(QString::fromLatin1(key), line);
        require(QwenLiveAsr::timingMilliseconds(QString::fromLatin1(key), line) == ms,
            "a timing reads the same");
    }
    require(QwenLiveAsr::diagnosticSummary(line) == QwenLiveAsr::diagnosticSummary(line),
        "a summary reads the same twice");
    if (event && event->kind != QwenLiveAsr::Event::Kind::failure) {
        // The decoder-loop check runs on every recognised text.
        QwenLiveAsr::isSingleCharacterDecoderLoop(event->candidate.text, 8, 0.8);
    }
}
