#pragma once

#include <QString>

#include <optional>

namespace velmora {

// A span of speech in seconds on the recogniser's own timeline, both ends
// included.
struct TranscriptSpeechRange {
    double lower = 0;
    double upper = 0;

    bool operator==(const TranscriptSpeechRange&) const = default;
};

// What the live speech session and the coordinator need of the live
// transcript: locked text that can no longer change, and the draft of the
// running request.
class TranscriptAccumulatorProtocol {
public:
    virtual ~TranscriptAccumulatorProtocol() = default;

    // Takes the recogniser's whole text of the current request. Returns the
    // draft after the call, or none.
    virtual std::optional<QString> appendText(
        const QString& text, bool isFinal, const std::optional<TranscriptSpeechRange>& speechRange)
        = 0;
    // Locks the current draft.
    virtual void commitSegment() = 0;
    virtual void reset() = 0;

    virtual QString lockedText() const = 0;
    virtual QString currentText() const = 0;
};

} // namespace velmora
