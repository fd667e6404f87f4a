#pragma once

#include "VelmoraTrovik/recognition/RecognitionOutcome.h"

namespace velmora {

// A prepared session's answer: it either settles the outcome, or tells the
// caller to run the same recogniser's cold path on the same request.
struct ShortDictationPreparedRecognitionResult {
    enum class Kind { terminal, fallbackRequired };
    Kind kind = Kind::fallbackRequired;
    // Only for `terminal`.
    RecognitionOutcome outcome;

    static ShortDictationPreparedRecognitionResult terminal(RecognitionOutcome outcome)
    {
        return { Kind::terminal, std::move(outcome) };
    }
    static ShortDictationPreparedRecognitionResult fallbackRequired()
    {
        return { Kind::fallbackRequired, {} };
    }

    bool operator==(const ShortDictationPreparedRecognitionResult&) const = default;
};

} // namespace velmora
