/*
 * Answers speech recognition requests with an error. The process-wide backend hands out a
 * recogniser that keeps nothing but its locale, and both ways of starting a task end in one
 * helper, which reports the failure and returns an inert task.
 */
#include "VelmoraPlatform/speech/LinuxSpeechRecognizerBackend.h"

#include "VelmoraBase/speech/SpeechAudioBufferRequest.h"

namespace velmora {

namespace {

// By the time a caller holds this task the handler has had its answer, so there is nothing left to
// finish or cancel.
class NoTask final : public SpeechRecognitionTask {
public:
    void finish() override { }
    void cancel() override { }
};

class UnavailableRecognizer final : public SpeechRecognizer {
public:
    explicit UnavailableRecognizer(QString locale)
        : m_locale(std::move(locale))
    {
    }

    QString localeIdentifier() const override { return m_locale; }
    bool isAvailable() const override { return false; }
    bool supportsOnDeviceRecognition() const override { return false; }

    std::shared_ptr<SpeechRecognitionTask> recognitionTask(
        std::shared_ptr<SpeechAudioBufferRequest>, SpeechResultHandler handler) override
    {
        return fail(handler);
    }
    std::shared_ptr<SpeechRecognitionTask> recognitionTask(
        const SpeechFileRecognitionRequest&, SpeechResultHandler handler) override
    {
        return fail(handler);
    }

private:
    // The handler runs synchronously, before the task is returned, so a caller must be ready for
    // the error while its start call is still running. An empty handler is skipped.
    static std::shared_ptr<SpeechRecognitionTask> fail(const SpeechResultHandler& handler)
    {
        if (handler)
            handler(std::nullopt,
                SpeechRecognitionError { LinuxSpeechRecognizerBackend::kErrorDomain,
                    LinuxSpeechRecognizerBackend::kUnavailableCode,
                    QStringLiteral("On-device speech recognition is not available on Linux.") });
        return std::make_shared<NoTask>();
    }

    QString m_locale;
};

} // namespace

SpeechAuthorizationStatus LinuxSpeechRecognizerBackend::authorizationStatus() const
{
    return SpeechAuthorizationStatus::authorized;
}

std::shared_ptr<SpeechRecognizer> LinuxSpeechRecognizerBackend::makeRecognizer(const QString& localeIdentifier)
{
    return std::make_shared<UnavailableRecognizer>(localeIdentifier);
}

SpeechRecognizerBackend& SpeechRecognizerBackend::platform()
{
    // Built at the first call and shared by every later one; callers get a reference and must not
    // delete it.
    static LinuxSpeechRecognizerBackend backend;
    return backend;
}

} // namespace velmora
