#pragma once

#include "VelmoraBase/speech/SpeechRecognizerBackend.h"

namespace velmora {

// Linux has no system speech recogniser: access is never refused, and every
// locale's recogniser reports itself unavailable without on-device support.
// A task started anyway answers at once with an error.
class LinuxSpeechRecognizerBackend final : public SpeechRecognizerBackend {
public:
    static inline const QString kErrorDomain = QStringLiteral("VelmoraSpeechErrorDomain");
    static constexpr qint64 kUnavailableCode = 1;

    SpeechAuthorizationStatus authorizationStatus() const override;
    std::shared_ptr<SpeechRecognizer> makeRecognizer(const QString& localeIdentifier) override;
};

} // namespace velmora
