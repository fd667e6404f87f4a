#include "VelmoraBase/concurrency/ResumeSlot.h"

#include "VelmoraBase/concurrency/PostedResumptions.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QThread>

#include <mutex>
#include <thread>
#include <unordered_set>

namespace velmora {

namespace {

// The contexts that carry a resumption posted but not yet run. Never
// destroyed: wakers on other threads may post while the process ends.
struct PostedContexts {
    std::mutex mutex;
    std::unordered_set<QObject*> contexts;
};

PostedContexts& postedContexts()
{
    static auto* const posted = new PostedContexts;
    return *posted;
}

void markPosted(QObject* context)
{
    PostedContexts& posted = postedContexts();
    std::lock_guard lock(posted.mutex);
    posted.contexts.insert(context);
}

void forgetPosted(QObject* context)
{
    PostedContexts& posted = postedContexts();
    std::lock_guard lock(posted.mutex);
    posted.contexts.erase(context);
}

// One context of the calling thread whose resumption is still posted.
QObject* nextPostedHere()
{
    QThread* const here = QThread::currentThread();
    PostedContexts& posted = postedContexts();
    std::lock_guard lock(posted.mutex);
    for (QObject* context : posted.contexts) {
        if (context->thread() == here)
            return context;
    }
    return nullptr;
}

bool isStillPosted(QObject* context)
{
    PostedContexts& posted = postedContexts();
    std::lock_guard lock(posted.mutex);
    return posted.contexts.contains(context);
}

} // namespace

bool runPostedResumptions(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (QObject* context = nextPostedHere()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Only the resumption's own call: nothing else queued is delivered.
        QCoreApplication::sendPostedEvents(context, QEvent::MetaCall);
        // A waker registers its context just before it posts: the call may
        // not have arrived yet.
        if (isStillPosted(context))
            std::this_thread::yield();
    }
    return true;
}

namespace detail {

void ResumeSlot::post() const
{
    QObject* const context = m_context;
    markPosted(context);
    // Queued even on the awaiting thread: the waker's stack unwinds first.
    QMetaObject::invokeMethod(
        context,
        [handle = m_handle, context] {
            forgetPosted(context);
            handle.resume();
        },
        Qt::QueuedConnection);
}

void ResumeSlot::postBehindTimers() const
{
    QObject* const context = m_context;
    markPosted(context);
    // The context stays marked as posted between the two calls, so a
    // teardown that runs the posted resumptions runs both.
    QMetaObject::invokeMethod(
        context,
        [handle = m_handle, context] {
            QMetaObject::invokeMethod(
                context,
                [handle, context] {
                    forgetPosted(context);
                    handle.resume();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

SuspendPoint::~SuspendPoint()
{
    // A frame destroyed while still suspended must not be woken later.
    if (m_slot)
        m_slot->claim();
    if (m_context)
        forgetPosted(m_context.get());
}

std::shared_ptr<ResumeSlot> SuspendPoint::arm(std::coroutine_handle<> handle)
{
    if (m_context)
        forgetPosted(m_context.get());
    m_context = std::make_unique<QObject>();
    m_slot = std::make_shared<ResumeSlot>();
    m_slot->m_handle = handle;
    m_slot->m_context = m_context.get();
    return m_slot;
}

} // namespace detail
} // namespace velmora
