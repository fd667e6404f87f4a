/*
 * Exercises how notifications travel from a post to the observers registered for that name, and on
 * which thread the callbacks run. A post made on the receiver's own thread calls back before it
 * returns, while one from another thread is queued to the receiver's event loop. Tests with a
 * main-thread receiver therefore join their posters and then pump events, and tests with a worker
 * receiver wait on a semaphore. The rest covers lifetimes: handles, receivers and the center are
 * destroyed in differing orders, and deliveries must stop accordingly.
 */
#include "VelmoraBase/notifications/NotificationCenter.h"

#include <QCoreApplication>
#include <QObject>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace velmora;

namespace {

const QString kA = QStringLiteral("Velmora.TestEventA");
const QString kB = QStringLiteral("Velmora.TestEventB");

// A started thread with its own event loop; stopped and joined on destruction.
class WorkerThread {
public:
    WorkerThread() { m_thread.start(); }
    ~WorkerThread()
    {
        // quit() only asks the event loop to end, so wait() must follow: a QThread must not be
        // destroyed while it is still running.
        m_thread.quit();
        m_thread.wait();
    }
    QThread* thread() { return &m_thread; }

private:
    QThread m_thread;
};

// Records deliveries from any thread.
struct Recorder {
    std::mutex mutex;
    std::vector<Notification> received;
    std::vector<QThread*> threads;

    NotificationCenter::Callback callback()
    {
        // The lambda keeps a pointer to this recorder, so the recorder has to outlive any
        // delivery. Both pushes happen under one lock, which keeps received[i] and threads[i]
        // describing the same call.
        return [this](const Notification& n) {
            std::lock_guard lock(mutex);
            received.push_back(n);
            threads.push_back(QThread::currentThread());
        };
    }
    size_t count()
    {
        std::lock_guard lock(mutex);
        return received.size();
    }
};

} // namespace

TEST(NotificationCenter, SameThreadPostReachesObserversOfThatNameBeforeReturning)
{
    NotificationCenter center;
    QObject receiver;
    std::vector<QString> order;
    auto first = center.addObserver(kA, &receiver, [&](const Notification& n) {
        EXPECT_EQ(n.name, kA);
        EXPECT_EQ(n.userInfo.value("path").toString(), "x/y");
        order.push_back("first");
    });
    auto second = center.addObserver(kA, &receiver, [&](const Notification&) { order.push_back("second"); });
    auto other = center.addObserver(kB, &receiver, [&](const Notification&) { order.push_back("other"); });

    center.post(kA, { { "path", "x/y" } });

    // No events are pumped before this check, so the callbacks must have run inside post(), in the
    // order they were added.
    EXPECT_EQ(order, (std::vector<QString> { "first", "second" }));
    EXPECT_EQ(center.observerCount(kA), 2);
    center.post(QStringLiteral("Velmora.Unobserved"));
}

TEST(NotificationCenter, PostFromWorkerIsQueuedToTheMainThreadReceiver)
{
    NotificationCenter center;
    QObject receiver;
    Recorder recorder;
    auto observation = center.addObserver(kA, &receiver, recorder.callback());

    // Joining first makes the zero count below conclusive: the post has fully returned, yet its
    // delivery still waits in the main thread's queue.
    std::thread poster([&] { center.post(kA, { { "n", 1 } }); });
    poster.join();
    EXPECT_EQ(recorder.count(), 0u) << "must not run on the posting thread";

    QCoreApplication::processEvents();
    ASSERT_EQ(recorder.count(), 1u);
    EXPECT_EQ(recorder.threads[0], QThread::currentThread());
    EXPECT_EQ(recorder.received[0].userInfo.value("n").toInt(), 1);
}

TEST(NotificationCenter, PostFromMainRunsOnTheWorkerThreadOfTheReceiver)
{
    NotificationCenter center;
    WorkerThread worker;
    auto receiver = std::make_unique<QObject>();
    receiver->moveToThread(worker.thread());
    QSemaphore delivered;
    // A plain pointer is enough here, because the callback writes it before release() and the test
    // reads it only after acquiring the semaphore.
    QThread* deliveredOn = nullptr;
    auto observation = center.addObserver(kA, receiver.get(), [&](const Notification&) {
        deliveredOn = QThread::currentThread();
        delivered.release();
    });

    center.post(kA);

    ASSERT_TRUE(delivered.tryAcquire(1, 5000));
    EXPECT_EQ(deliveredOn, worker.thread());
    observation.reset();
    // The receiver lives on the worker thread, so it is deleted there and not by the unique_ptr on
    // the main thread. release() gives up ownership so that it is not deleted twice.
    QMetaObject::invokeMethod(receiver.release(), &QObject::deleteLater);
}

TEST(NotificationCenter, PostsFromManyThreadsArriveCompleteAndInOrderPerPoster)
{
    NotificationCenter center;
    QObject receiver;
    std::vector<std::vector<int>> seen(4);
    // The callback needs no lock although four threads post: the receiver belongs to the main
    // thread, so each delivery runs there during processEvents().
    auto observation = center.addObserver(kA, &receiver, [&](const Notification& n) {
        seen[n.userInfo.value("poster").toInt()].push_back(n.userInfo.value("i").toInt());
    });

    std::vector<std::thread> posters;
    for (int p = 0; p < 4; ++p) {
        posters.emplace_back([&center, p] {
            for (int i = 0; i < 200; ++i)
                center.post(kA, { { "poster", p }, { "i", i } });
        });
    }
    for (auto& t : posters)
        t.join();
    QCoreApplication::processEvents();

    // Only the order within one poster is checked. Posters may interleave freely, but each must
    // show 0 to 199 without gaps or repeats.
    for (int p = 0; p < 4; ++p) {
        ASSERT_EQ(seen[p].size(), 200u) << "poster " << p;
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(seen[p][i], i) << "poster " << p;
    }
}

TEST(NotificationCenter, DroppedHandleStopsDeliveryIncludingQueuedOnes)
{
    NotificationCenter center;
    QObject receiver;
    Recorder recorder;
    auto observation = center.addObserver(kA, &receiver, recorder.callback());
    EXPECT_TRUE(observation.isActive());

    std::thread poster([&] { center.post(kA); });
    poster.join();
    // Removal has to be honoured when a delivery runs, not just when it is posted. The post after
    // this line covers the other case, where no observer is left to queue for.
    observation.reset(); // the delivery is already queued
    EXPECT_FALSE(observation.isActive());
    center.post(kA);
    QCoreApplication::processEvents();

    EXPECT_EQ(recorder.count(), 0u);
    EXPECT_EQ(center.observerCount(kA), 0);

    // Scope end of the handle removes the observer too; moving keeps it alive.
    {
        auto scoped = center.addObserver(kA, &receiver, recorder.callback());
        NotificationObservation moved = std::move(scoped);
        EXPECT_FALSE(scoped.isActive());
        EXPECT_TRUE(moved.isActive());
        center.post(kA);
    }
    center.post(kA);
    // The single call comes from the post inside the scope, made while the moved-to handle was
    // alive. The post after the scope adds nothing.
    EXPECT_EQ(recorder.count(), 1u);
}

TEST(NotificationCenter, DestroyedReceiverIsDroppedAndNeverCalled)
{
    NotificationCenter center;
    Recorder recorder;
    auto receiver = std::make_unique<QObject>();
    auto observation = center.addObserver(kA, receiver.get(), recorder.callback());

    std::thread poster([&] { center.post(kA); });
    poster.join();
    // The handle is still held at this point, so it is the receiver's destruction alone that must
    // end the observation and discard the waiting delivery.
    receiver.reset(); // a delivery was queued to it
    QCoreApplication::processEvents();
    center.post(kA);

    EXPECT_EQ(recorder.count(), 0u);
    EXPECT_FALSE(observation.isActive());
    EXPECT_EQ(center.observerCount(kA), 0);
    observation.reset(); // harmless after the receiver is gone
}

namespace {

// Marks its own destruction so a late callback can be detected.
class WatchedReceiver : public QObject {
public:
    explicit WatchedReceiver(std::atomic<bool>& gone) : m_gone(gone) { }
    // This body runs before the QObject base destructor, so the flag is already set while the base
    // is still being torn down. It is atomic because the worker sets it and the test thread reads
    // it.
    ~WatchedReceiver() override { m_gone = true; }

private:
    std::atomic<bool>& m_gone;
};

} // namespace

TEST(NotificationCenter, ReceiverDestroyedOnItsThreadWhilePostsContinueIsNeverCalledAfterwards)
{
    NotificationCenter center;
    WorkerThread worker;
    std::atomic<bool> gone = false;
    std::atomic<int> lateCalls = 0;
    // A raw pointer is used because the lambda queued to the worker deletes the object, on the
    // thread it lives on.
    auto* receiver = new WatchedReceiver(gone);
    receiver->moveToThread(worker.thread());
    auto observation = center.addObserver(kA, receiver, [&](const Notification&) {
        if (gone)
            ++lateCalls;
    });

    // Deletes on the worker thread, in order with the queued deliveries.
    QObject worksOnWorker;
    worksOnWorker.moveToThread(worker.thread());
    for (int i = 0; i < 2000; ++i) {
        center.post(kA);
        // The check follows the post, so 501 posts precede the queued deletion and the other 1499
        // compete with it, some possibly arriving while the receiver is being destroyed.
        if (i == 500)
            QMetaObject::invokeMethod(&worksOnWorker, [receiver] { delete receiver; });
    }
    // Let the worker drain everything that was queued before checking.
    QSemaphore drained;
    // Events of equal priority run in posting order on a thread, so this release happens after the
    // deletion and the deliveries queued before it.
    QMetaObject::invokeMethod(&worksOnWorker, [&] { drained.release(); });
    ASSERT_TRUE(drained.tryAcquire(1, 5000));

    EXPECT_TRUE(gone);
    EXPECT_EQ(lateCalls, 0);
    EXPECT_FALSE(observation.isActive());
}

TEST(NotificationCenter, CallbacksMayChangeObserversAndPostWhileBeingDelivered)
{
    NotificationCenter center;
    QObject receiver;
    std::vector<QString> calls;
    // Both handles are declared ahead of the first callback because it captures them by reference
    // and changes them while a delivery is in progress.
    NotificationObservation second;
    NotificationObservation late;
    auto first = center.addObserver(kA, &receiver, [&](const Notification&) {
        calls.push_back("first");
        second.reset();
        late = center.addObserver(kA, &receiver, [&](const Notification&) { calls.push_back("late"); });
        // This post is made on the receiver's thread, so "nested" is recorded before the outer
        // delivery goes on to its next observer.
        center.post(kB);
    });
    second = center.addObserver(kA, &receiver, [&](const Notification&) { calls.push_back("second"); });
    auto nested = center.addObserver(kB, &receiver, [&](const Notification&) { calls.push_back("nested"); });

    center.post(kA);

    // The removed observer is skipped; the one added during delivery waits
    // for the next post.
    EXPECT_EQ(calls, (std::vector<QString> { "first", "nested" }));
}

TEST(NotificationCenter, HandleMayOutliveItsCenter)
{
    QObject receiver;
    NotificationObservation observation;
    {
        NotificationCenter center;
        observation = center.addObserver(kA, &receiver, [](const Notification&) {});
    }
    // Destroying the center has to deactivate the handle, and the reset that follows must not
    // reach into the destroyed center.
    EXPECT_FALSE(observation.isActive());
    observation.reset();
}

TEST(NotificationCenter, SharedIsTheCenterSetForTheProcess)
{
    // The shared center is process-wide state, so this test needs it unset at the start.
    ASSERT_FALSE(NotificationCenter::hasShared());
    NotificationCenter center;
    NotificationCenter::setShared(&center);
    QObject receiver;
    int calls = 0;
    auto observation = center.addObserver(kA, &receiver, [&](const Notification&) { ++calls; });
    NotificationCenter::shared().post(kA);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(NotificationCenter::hasShared());
    EXPECT_EQ(&NotificationCenter::shared(), &center);
    // Cleared before the local center goes out of scope, since the shared pointer would otherwise
    // dangle and later tests would find it set.
    NotificationCenter::setShared(nullptr);
    EXPECT_FALSE(NotificationCenter::hasShared());
}
