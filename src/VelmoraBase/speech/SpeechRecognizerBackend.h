#pragma once

#include "VelmoraBase/speech/SpeechRecognition.h"

#include <functional>
#include <memory>

namespace velmora {

class SpeechAudioBufferRequest;

// Called from the recogniser's own thread, with a result, an error or both.
using SpeechResultHandler = std::function<void(
    const std::optional<SpeechRecognitionResult>& result, const std::optional<SpeechRecognitionError>& error)>;

// A running recognition. `finish` asks for a last result from the audio so
// far; `cancel` drops it. Both may be called more than once.
class SpeechRecognitionTask {
public:
    virtual ~SpeechRecognitionTask() = default;
    virtual void finish() = 0;
    virtual void cancel() = 0;
};

// The recogniser of one locale.
class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;
    virtual QString localeIdentifier() const = 0;
    virtual bool isAvailable() const = 0;
    virtual bool supportsOnDeviceRecognition() const = 0;
    virtual std::shared_ptr<SpeechRecognitionTask> recognitionTask(
        std::shared_ptr<SpeechAudioBufferRequest> request, SpeechResultHandler handler)
        = 0;
    virtual std::shared_ptr<SpeechRecognitionTask> recognitionTask(
        const SpeechFileRecognitionRequest& request, SpeechResultHandler handler)
        = 0;
};

// The system speech service: authorisation and recognisers per locale.
class SpeechRecognizerBackend {
public:
    virtual ~SpeechRecognizerBackend() = default;
    virtual SpeechAuthorizationStatus authorizationStatus() const = 0;
    // None when the locale has no recogniser at all.
    virtual std::shared_ptr<SpeechRecognizer> makeRecognizer(const QString& localeIdentifier) = 0;

    // The backend of this platform; lives for the process.
    static SpeechRecognizerBackend& platform();
};

} // namespace velmora
