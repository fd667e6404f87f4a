#pragma once

#include "VelmoraTrovik/engines/whisper/WhisperProcessRunner.h"
#include "VelmoraTrovik/settings/RecognitionLanguagePolicy.h"

#include <variant>

namespace velmora {

// The outcome of one Whisper attempt: a candidate, a failure, or no speech.
struct WhisperCandidateAttemptOutcome {
    struct Empty {
        bool operator==(const Empty&) const = default;
    };
    std::variant<RecognitionCandidate, WhisperExecutionFailureKind, Empty> value;

    static WhisperCandidateAttemptOutcome candidate(RecognitionCandidate c) { return {std::move(c)}; }
    static WhisperCandidateAttemptOutcome failed(WhisperExecutionFailureKind kind) { return {kind}; }
    static WhisperCandidateAttemptOutcome empty() { return {Empty{}}; }

    bool operator==(const WhisperCandidateAttemptOutcome&) const = default;
};

} // namespace velmora
