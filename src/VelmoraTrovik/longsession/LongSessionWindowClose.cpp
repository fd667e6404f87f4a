// The window's close in its fixed order, each step asked of its owner.

#include "VelmoraTrovik/longsession/LongSessionWindowClose.h"

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionTransitionGuard.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

#include <QPointer>

namespace velmora {

LongSessionWindowClose::LongSessionWindowClose(LongSessionWindowCloseContext context,
    const LongSessionSessionModel& sessionModel, LongSessionTransitionGuard& transitionGuard)
    : m_context(std::move(context))
    , m_sessionModel(sessionModel)
    , m_transitionGuard(transitionGuard)
{
    if (!m_context.hasPendingContinuationSave || !m_context.retryContinuationSave
        || !m_context.hasLiveCaptureResources || !m_context.stopLive || !m_context.releaseLongLease
        || !m_context.hasUnwrittenRecordsWithoutCapture || !m_context.flushLiveSegmentPersists
        || !m_context.hasPendingFileTranscription || !m_context.cancelAndWaitForFileTranscription
        || !m_context.cancelStructure || !m_context.cancelInsights
        || !m_context.cancelAndWaitForCloudFinalInsights)
        qFatal("LongSessionWindowClose: the context lacks a step");
}

LongSessionWindowClose::~LongSessionWindowClose() = default;

QCoro::Task<> LongSessionWindowClose::close(bool isApplicationQuit)
{
    QPointer<LongSessionWindowClose> self(this);
    if (m_context.hasPendingContinuationSave()) {
        co_await m_context.retryContinuationSave();
        co_return;
    }

    // Segments waiting for their store are written while nothing captures;
    // a capture still running writes them itself when it stops.
    if (m_context.hasUnwrittenRecordsWithoutCapture()) {
        co_await m_context.flushLiveSegmentPersists();
        if (!self)
            co_return;
        if (m_context.hasUnwrittenRecordsWithoutCapture() && !isApplicationQuit)
            co_return;
    }

    if (isApplicationQuit) {
        co_await m_context.cancelAndWaitForCloudFinalInsights();
        if (!self)
            co_return;
    }

    // Every condition is read afresh: the waits above let the state move.
    const bool fileWorkPending = m_context.hasPendingFileTranscription()
        || (m_sessionModel.mode() == LongSessionMode::file && m_sessionModel.isLiveActive());
    if (m_context.hasLiveCaptureResources() || !fileWorkPending) {
        m_context.cancelStructure();
        m_context.cancelInsights();
        if (m_context.hasLiveCaptureResources() || m_sessionModel.isLiveActive())
            co_await m_context.stopLive();
        else
            co_await m_context.releaseLongLease();
    } else {
        // A plain close leaves the file transcription, structuring and
        // insights running in the background.
        if (!isApplicationQuit)
            co_return;
        co_await cancelFileWorkForQuit();
    }
    if (!self || !isApplicationQuit)
        co_return;

    // A quit does not leave finished segments behind unwritten: whatever the
    // stop above could not write gets one more try before the application's
    // teardown goes on.
    if (m_context.hasUnwrittenRecordsWithoutCapture())
        co_await m_context.flushLiveSegmentPersists();
}

QCoro::Task<> LongSessionWindowClose::cancelFileWorkForQuit()
{
    co_await m_transitionGuard.underHeldOrOwnClaim([this](QUuid transition) -> QCoro::Task<> {
        QPointer<LongSessionWindowClose> self(this);
        m_context.cancelStructure();
        m_context.cancelInsights();
        const bool cancelled = co_await m_context.cancelAndWaitForFileTranscription(transition);
        if (!self || !cancelled)
            co_return;
        co_await m_context.releaseLongLease();
    });
}

} // namespace velmora
