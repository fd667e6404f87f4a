#pragma once

#include "VelmoraTrovik/engines/whisper/WhisperExecutionBackend.h"
#include "VelmoraTrovik/settings/RecognitionLanguagePolicy.h"

#include <QString>

#include <optional>
#include <variant>

namespace velmora {

enum class WhisperExecutionFailureKind;

// What one WhisperService recognition gives: a candidate, no speech, or a
// failure. WhisperService names it CandidateTranscribeOutcome.
struct WhisperCandidateTranscribeOutcome {
    struct Empty {
        bool operator==(const Empty&) const = default;
    };
    struct Failed {
        bool operator==(const Failed&) const = default;
    };
    std::variant<RecognitionCandidate, Empty, Failed> value = Failed {};

    static WhisperCandidateTranscribeOutcome candidate(RecognitionCandidate c) { return { std::move(c) }; }
    static WhisperCandidateTranscribeOutcome empty() { return { Empty {} }; }
    static WhisperCandidateTranscribeOutcome failed() { return { Failed {} }; }

    const RecognitionCandidate* recognized() const { return std::get_if<RecognitionCandidate>(&value); }
    bool isEmpty() const { return std::holds_alternative<Empty>(value); }
    bool isFailed() const { return std::holds_alternative<Failed>(value); }
    bool operator==(const WhisperCandidateTranscribeOutcome&) const = default;
};

// The outcome of a recognition together with the backend it ran on and why;
// WhisperService names it SelectedBackendCandidateResult. Held apart so that
// whoever only passes it on names it without the service.
struct WhisperSelectedBackendCandidateResult {
    WhisperCandidateTranscribeOutcome outcome;
    // What the policy chose; cpu when no tool was found. Stays metal after a CPU fall-back.
    WhisperExecutionBackend requestedBackend = WhisperExecutionBackend::cpu;
    // What actually computed, when known.
    std::optional<WhisperExecutionBackend> effectiveBackend;
    QString selectionReason;
    std::optional<QString> profileID;
    int selectionMs = 0;
    bool usedCPUFallback = false;
    std::optional<bool> metalUsed;
    std::optional<WhisperExecutionFailureKind> failureKind; // set only when the outcome failed

    bool operator==(const WhisperSelectedBackendCandidateResult&) const = default;
};

} // namespace velmora
