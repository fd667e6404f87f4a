#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmora {

// Checks Whisper's JSON output against the audio's length: whisper.cpp can
// end a transcript with segments timed past the end of the audio. Pure
// functions over values; durations are in milliseconds.
class WhisperTimelineEvidence {
public:
    struct TimelineValidationResult {
        QString text;
        int discardedSegmentCount = 0;

        bool operator==(const TimelineValidationResult&) const = default;
    };

    // A segment counts as past the audio beyond this margin...
    static constexpr double kSegmentToleranceMs = 5000;
    // ...and is cut only when each of its words ends beyond this one.
    static constexpr double kTokenToleranceMs = 1500;

    // Cuts the trailing segments that lie wholly past the audio; the text is
    // returned unchanged whenever the JSON cannot prove that.
    static TimelineValidationResult transcriptWithinAudioTimeline(const QString& rawText,
                                                                  const std::optional<QByteArray>& fullJson,
                                                                  std::optional<double> audioDurationMs);
    // Whether a server answer carries enough timing to enforce the bounds at all.
    static bool hasUsableTimelineEvidence(const QByteArray& fullJson, std::optional<double> audioDurationMs);
    // The language Whisper detected, trimmed; none for "auto" or nothing.
    static std::optional<QString> detectedLanguageIdentifier(const QByteArray& whisperJson);

    // "[BLANK_AUDIO]" and carriage returns become line feeds, then the text is trimmed.
    static QString normalizedTranscript(const QString& text);
};

} // namespace velmora
