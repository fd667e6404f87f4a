#pragma once

#include "VelmoraTrovik/engines/qwen/QwenLiveAsr.h"
#include "VelmoraTrovik/recognition/ShortDictationPreparedRecognitionResult.h"

namespace velmora {

// How an answer of the live Qwen helper settles a prepared recognition.
class QwenShortDictationPreparedResultMapper {
public:
    // Text cut at the token budget and a transport failure with time left go
    // to the cold path; a transport failure after the deadline is a time-out.
    static ShortDictationPreparedRecognitionResult map(
        const QwenLiveAsr::TranscribeResult& result, bool deadlineExpired);
    // One line end ("\n"), no framing of the helper, trimmed at both ends.
    static QString normalizedText(const QString& text);
};

} // namespace velmora
