#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velmora {

enum class SpeechAuthorizationStatus { notDetermined, denied, restricted, authorized };

// One recognised word or phrase of a transcription.
struct SpeechTranscriptionSegment {
    qsizetype utf16Location = 0;
    qsizetype utf16Length = 0;
    double timestamp = 0; // seconds from the request's audio start
    double duration = 0;

    bool operator==(const SpeechTranscriptionSegment&) const = default;
};

struct SpeechRecognitionResult {
    QString formattedString;
    std::vector<SpeechTranscriptionSegment> segments;
    bool isFinal = false;

    bool operator==(const SpeechRecognitionResult&) const = default;
};

struct SpeechRecognitionError {
    QString domain;
    qint64 code = 0;
    QString localizedDescription;

    bool operator==(const SpeechRecognitionError&) const = default;
};

// What every recognition request carries besides its audio.
struct SpeechRequestOptions {
    bool taskHintDictation = true;
    bool addsPunctuation = true;
    bool shouldReportPartialResults = true;
    bool requiresOnDeviceRecognition = false;
    // None leaves the recogniser's own default.
    std::optional<QStringList> contextualStrings;

    bool operator==(const SpeechRequestOptions&) const = default;
};

// A request over a finished audio file.
struct SpeechFileRecognitionRequest {
    QString path;
    SpeechRequestOptions options;

    bool operator==(const SpeechFileRecognitionRequest&) const = default;
};

} // namespace velmora
