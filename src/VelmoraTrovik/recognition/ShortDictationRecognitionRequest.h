#pragma once

#include <QString>

#include <optional>

namespace velmora {

// One final recognition of a short dictation.
struct ShortDictationRecognitionRequest {
    // The complete recording (a WAV file written by the capture path).
    QString audioFilePath;
    // The dictation's diagnostic sample folder, when one is being recorded.
    std::optional<QString> sampleDirectory;
    // The delivery request this recognition serves.
    QString requestID;
    // Absolute deadline in seconds on the monotonic (uptime) clock; a deadline
    // not later than now has passed.
    std::optional<double> deadlineUptime;

    bool operator==(const ShortDictationRecognitionRequest&) const = default;
};

} // namespace velmora
