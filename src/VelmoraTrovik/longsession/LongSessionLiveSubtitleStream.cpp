/*
 * Feeds live audio to one recognition request at a time and passes its previews to a handler.
 * Public calls and recogniser results alike become jobs on one serial queue, so the order of calls
 * decides which segment a buffer belongs to. Each request carries a generation id, and a result
 * whose id is no longer current is discarded. The core is shared by the queued jobs, while the
 * recogniser's callbacks hold it only weakly.
 */
#include "VelmoraTrovik/longsession/LongSessionLiveSubtitleStream.h"

#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraBase/core/AppLanguageLocale.h"
#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/speech/SpeechAudioBufferRequest.h"
#include "VelmoraBase/speech/SpeechRecognizerBackend.h"

#include <QUuid>

#include <mutex>

namespace velmora {

// The stream's state. Everything but `queue` is touched only on the queue;
// `queue` is cleared under its lock before the queue goes away, so a late
// result from the recogniser's thread finds nowhere to go.
struct LongSessionLiveSubtitleStream::Core : std::enable_shared_from_this<Core> {
    Core(SpeechRecognizerBackend& backend, QString locale, int firstSegmentIndex, PreviewHandler onPreview)
        : backend(backend)
        , locale(std::move(locale))
        , onPreview(std::move(onPreview))
        , segmentIndex(firstSegmentIndex)
    {
    }

    SpeechRecognizerBackend& backend;
    const QString locale;
    const PreviewHandler onPreview;

    bool stopped = false;
    int segmentIndex = 0;
    QUuid requestGeneration = QUuid::createUuid();
    std::shared_ptr<SpeechRecognizer> recognizer;
    std::shared_ptr<SpeechAudioBufferRequest> request;
    std::shared_ptr<SpeechRecognitionTask> task;

    std::mutex queueLock;
    SerialExecutor* queue = nullptr;

    // Posting under the lock keeps the queue alive between the check and the post. Once the
    // pointer is cleared, work is silently dropped.
    void hop(std::move_only_function<void()> work)
    {
        const std::lock_guard lock(queueLock);
        if (queue)
            queue->post(std::move(work));
    }

    void report(int index, std::optional<QString> text, bool isAvailable) const
    {
        if (onPreview)
            onPreview(index, std::move(text), isAvailable);
    }

    void beginRequest()
    {
        if (stopped)
            return;
        if (backend.authorizationStatus() == SpeechAuthorizationStatus::authorized) {
            std::shared_ptr<SpeechRecognizer> made = backend.makeRecognizer(locale);
            if (made && made->isAvailable() && made->supportsOnDeviceRecognition()) {
                recognizer = std::move(made);
                request = std::make_shared<SpeechAudioBufferRequest>();
                request->options.requiresOnDeviceRecognition = true;
                request->options.shouldReportPartialResults = true;
                // The id must be renewed before the handler is built, since the handler keeps a
                // copy and its results count only while the two match.
                requestGeneration = QUuid::createUuid();
                task = recognizer->recognitionTask(request, resultHandler(requestGeneration, segmentIndex));
                return;
            }
        }
        // Reached when any condition above fails; request stays null, so append ignores the
        // segment's buffers.
        report(segmentIndex, std::nullopt, false);
    }

    SpeechResultHandler resultHandler(QUuid generation, int index)
    {
        // The core owns the task, so a strong reference in the handler could keep both alive in a
        // cycle.
        return
            [weak = weak_from_this(), generation, index](const std::optional<SpeechRecognitionResult>& result,
                const std::optional<SpeechRecognitionError>& error) {
                std::optional<QString> text;
                if (result)
                    text = result->formattedString;
                // An error ends the request just as a final result does; text that came with it is
                // still reported, but as not available.
                const bool final = (result && result->isFinal) || error.has_value();
                const std::shared_ptr<Core> core = weak.lock();
                if (!core)
                    return;
                core->hop([weak, generation, index, text = std::move(text), final]() mutable {
                    const std::shared_ptr<Core> self = weak.lock();
                    // Checked again on the queue, because a segment boundary or a stop may have
                    // run between the post and this job.
                    if (!self || self->stopped || self->requestGeneration != generation)
                        return;
                    self->report(index, std::move(text), !final);
                    // Later buffers are then ignored until advanceSegment begins a new request.
                    if (final)
                        self->request.reset();
                });
            };
    }

    void endRequest()
    {
        // No handler carries this new id, so results already queued, or caused by the cancel
        // below, are dropped. A finished segment therefore gets no further platform preview.
        requestGeneration = QUuid::createUuid();
        if (request)
            request->endAudio();
        if (task)
            task->cancel();
        request.reset();
        task.reset();
        recognizer.reset();
    }
};

LongSessionLiveSubtitleStream::LongSessionLiveSubtitleStream(SpeechRecognizerBackend& backend,
    LongSessionLanguage language, AppLanguage appLanguage, int firstSegmentIndex, PreviewHandler onPreview)
    : m_core(std::make_shared<Core>(
        backend, localeIdentifier(language, appLanguage), firstSegmentIndex, std::move(onPreview)))
    , m_queue(std::make_unique<SerialExecutor>(QStringLiteral("Velmora.LongSessionLiveSubtitle")))
{
    // Must come before the first hop, which would otherwise find no queue and drop the first
    // request.
    m_core->queue = m_queue.get();
    m_core->hop([core = m_core] { core->beginRequest(); });
}

LongSessionLiveSubtitleStream::~LongSessionLiveSubtitleStream()
{
    // Queued behind all earlier work, so buffers appended before destruction still reach the
    // request before its audio ends.
    m_core->hop([core = m_core] {
        if (core->request)
            core->request->endAudio();
        if (core->task)
            core->task->cancel();
        core->requestGeneration = QUuid::createUuid();
    });
    {
        // The lock is released before the queue is destroyed: a running job that calls hop would
        // otherwise wait for the lock while the destructor waits for the job.
        const std::lock_guard lock(m_core->queueLock);
        m_core->queue = nullptr;
    }
    // Runs what was queued, then stops the thread.
    m_queue.reset();
}

void LongSessionLiveSubtitleStream::append(const AudioPcmBuffer& buffer)
{
    m_core->hop([core = m_core, buffer] {
        if (!core->stopped && core->request)
            core->request->append(buffer);
    });
}

void LongSessionLiveSubtitleStream::advanceSegment()
{
    m_core->hop([core = m_core] {
        if (core->stopped)
            return;
        core->endRequest();
        // Raised between the two calls because beginRequest binds the handler to the current
        // index. It also rises when no recogniser is usable, so segment numbers keep in step with
        // the capture.
        ++core->segmentIndex;
        core->beginRequest();
    });
}

void LongSessionLiveSubtitleStream::stop()
{
    m_core->hop([core = m_core] {
        // Set on the queue, so buffers appended before stop are still delivered, while any append
        // or advanceSegment queued after it does nothing.
        core->stopped = true;
        core->endRequest();
    });
}

void LongSessionLiveSubtitleStream::drain()
{
    m_queue->drain();
}

QString LongSessionLiveSubtitleStream::localeIdentifier(LongSessionLanguage language, AppLanguage appLanguage)
{
    switch (language) {
    case LongSessionLanguage::zh:
        return localeTagOf(AppLanguage::zhCN);
    case LongSessionLanguage::en:
        return localeTagOf(AppLanguage::en);
    case LongSessionLanguage::mixed:
        break;
    }
    return localeTagOf(appLanguage);
}

} // namespace velmora
