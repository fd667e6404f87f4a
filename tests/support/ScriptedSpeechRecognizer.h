/*
 * Fakes speech recognition so that a test decides what is heard and when. Code under test gets its
 * recogniser from the backend and starts tasks on it; each start stores the caller's handler in a
 * task that the caller and the recogniser's list both hold. Nothing is answered until the test, or
 * the file hook, calls `deliver` or `fail`, which run the handler on the calling thread before
 * they return.
 */
#pragma once

#include "VelmoraBase/speech/SpeechAudioBufferRequest.h"
#include "VelmoraBase/speech/SpeechRecognizerBackend.h"

#include <functional>
#include <memory>
#include <vector>

namespace velmora::test {

// A recogniser the test drives by hand: every started task is kept, and the
// test answers through the task's handler (as the platform's thread would).
// `onFileTask` may answer file requests at once.
class ScriptedSpeechRecognizer final : public SpeechRecognizer {
public:
    struct Task final : SpeechRecognitionTask {
        // A task has one of these two set, according to the overload that started it.
        std::shared_ptr<SpeechAudioBufferRequest> bufferRequest;
        std::optional<SpeechFileRecognitionRequest> fileRequest;
        SpeechResultHandler handler;
        int finishCalls = 0;
        int cancelCalls = 0;

        // Stopping only counts the call: no final result or error follows by itself, and a later
        // `deliver` still reaches the handler, so a test can play a late answer.
        void finish() override { ++finishCalls; }
        void cancel() override { ++cancelCalls; }

        void deliver(const QString& text, bool isFinal, std::vector<SpeechTranscriptionSegment> segments = {})
        {
            handler(SpeechRecognitionResult { text, std::move(segments), isFinal }, std::nullopt);
        }
        void fail(qint64 code, const QString& description)
        {
            handler(std::nullopt, SpeechRecognitionError { QStringLiteral("ScriptedDomain"), code, description });
        }
    };

    explicit ScriptedSpeechRecognizer(QString locale = QStringLiteral("zh-CN"))
        : locale(std::move(locale))
    {
    }

    QString locale;
    bool available = true;
    bool onDevice = true;
    std::vector<std::shared_ptr<Task>> tasks;
    std::function<void(Task&)> onFileTask;

    QString localeIdentifier() const override { return locale; }
    bool isAvailable() const override { return available; }
    bool supportsOnDeviceRecognition() const override { return onDevice; }

    std::shared_ptr<SpeechRecognitionTask> recognitionTask(
        std::shared_ptr<SpeechAudioBufferRequest> request, SpeechResultHandler handler) override
    {
        auto task = std::make_shared<Task>();
        task->bufferRequest = std::move(request);
        task->handler = std::move(handler);
        tasks.push_back(task);
        return task;
    }
    std::shared_ptr<SpeechRecognitionTask> recognitionTask(
        const SpeechFileRecognitionRequest& request, SpeechResultHandler handler) override
    {
        auto task = std::make_shared<Task>();
        task->fileRequest = request;
        task->handler = std::move(handler);
        tasks.push_back(task);
        // The task is already listed, but the caller has not received it yet: a hook that answers
        // here runs the handler before `recognitionTask` returns.
        if (onFileTask)
            onFileTask(*task);
        return task;
    }
};

// The backend over one scripted recogniser.
class ScriptedSpeechBackend final : public SpeechRecognizerBackend {
public:
    SpeechAuthorizationStatus status = SpeechAuthorizationStatus::authorized;
    std::shared_ptr<ScriptedSpeechRecognizer> recognizer = std::make_shared<ScriptedSpeechRecognizer>();
    bool hasRecognizer = true;
    std::vector<QString> requestedLocales;

    SpeechAuthorizationStatus authorizationStatus() const override { return status; }
    std::shared_ptr<SpeechRecognizer> makeRecognizer(const QString& localeIdentifier) override
    {
        // Recorded before the check below, so refused requests are listed too.
        requestedLocales.push_back(localeIdentifier);
        if (!hasRecognizer)
            return nullptr;
        // One recogniser serves all requests: asking for "zh-CN" and then "en-US" leaves both
        // holders with an object that reports "en-US".
        recognizer->locale = localeIdentifier;
        return recognizer;
    }
};

} // namespace velmora::test
