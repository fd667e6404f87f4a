/*
 * Turns the calling thread's event loop for a bounded time or number of rounds. The waits for
 * animations and for quiet spans are built on waitUntil, while drainEvents counts deliveries
 * through an application-wide event filter and never blocks for new events.
 */
#include "support/WaitUntil.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora::test {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // Wakes the wait below now and then, so the time limit and conditions
    // that other threads change without posting an event are noticed.
    QTimer tick;
    tick.start(2);
    // The condition is tested before the clock, so one that already holds returns without turning
    // the loop, and one met during the last turn still counts.
    while (!condition()) {
        if (elapsed.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

namespace {

// Counts the events delivered to this thread's objects; the application's
// filters see every one of them.
class DeliveryCount final : public QObject {
public:
    DeliveryCount() { QCoreApplication::instance()->installEventFilter(this); }
    ~DeliveryCount() override { QCoreApplication::instance()->removeEventFilter(this); }
    int delivered = 0;

protected:
    bool eventFilter(QObject*, QEvent*) override
    {
        ++delivered;
        // False passes the event on to its receiver; counting must not swallow it.
        return false;
    }
};

} // namespace

bool waitForAnimationsToEnd(const QObject* root, int timeoutMs)
{
    return waitUntil(
        [root] {
            const QList<QAbstractAnimation*> animations = root->findChildren<QAbstractAnimation*>();
            return std::none_of(animations.begin(), animations.end(), [](const QAbstractAnimation* animation) {
                // A negative loop count means endless, and a paused animation counts as at rest.
                return animation->state() == QAbstractAnimation::Running && animation->loopCount() >= 0;
            });
        },
        timeoutMs);
}

bool drainEvents(int mostRounds)
{
    DeliveryCount count;
    for (int round = 0; round < mostRounds; ++round) {
        // Counted afresh each round: if a queued call posts one more, rounds one and two deliver
        // something and round three, with none, ends the drain.
        count.delivered = 0;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (count.delivered == 0)
            return true;
    }
    ADD_FAILURE() << "the thread's events never fell quiet within " << mostRounds << " rounds";
    return false;
}

void expectNothingWithin(int milliseconds)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // The extra second lets the condition, not the time limit, end the wait.
    waitUntil([&] { return elapsed.elapsed() >= milliseconds; }, milliseconds + 1000);
}

} // namespace velmora::test
