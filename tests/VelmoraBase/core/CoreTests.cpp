/*
 * Checks the error type that travels between layers and two clocks, the system one and one moved
 * by hand. The sample namespace holds two error types with their free functions for domain, code
 * and message, which Error calls on to answer for whatever it wraps. passThrough carries such an
 * error through two Result layers before the tests look at it. The SystemClock tests depend on a
 * turning Qt event loop and so wait with waitUntil, while the FakeClock test makes calls due with
 * advance and needs no waiting.
 */
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/Error.h"
#include "support/FakeClock.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace velmora;
using namespace std::chrono_literals;

namespace sample {

// The values are spelled out because errorCode hands them on unchanged: full has to come out of
// Error as code 7.
enum class DiskError { full = 7, cancelled = 8 };

// Declared after Error.h is included, so Error can reach it through argument-dependent lookup
// alone: this function and its siblings have to stay in DiskError's namespace.
QString errorDomain(DiskError) { return QStringLiteral("Velmora.Sample"); }
int errorCode(DiskError e) { return int(e); }
QString errorMessage(DiskError e, AppLanguage language)
{
    const LocalizedText full{QStringLiteral("磁盘已满"), QStringLiteral("磁碟已滿"), QStringLiteral("Disk full")};
    return e == DiskError::full ? full.text(language) : QStringLiteral("cancelled");
}
// Optional for an error type: ArchiveError has no such function and still converts to Error.
bool errorIsCancellation(DiskError e) { return e == DiskError::cancelled; }

// A type nested in a template, so that its qualified name holds a namespace, a template argument
// and a second scope for typeName to strip.
template <class Tag> struct Archive {
    struct ArchiveError {
        int reason = 0;
        bool operator==(const ArchiveError&) const = default;
    };
};
// Written for Archive<int> itself, since a template parameter in front of ::ArchiveError could not
// be deduced from the argument.
QString errorDomain(const Archive<int>::ArchiveError&)
{
    return QStringLiteral("Velmora.Archive");
}
int errorCode(const Archive<int>::ArchiveError& e)
{
    return e.reason;
}
QString errorMessage(const Archive<int>::ArchiveError&, AppLanguage)
{
    return QStringLiteral("archive");
}

} // namespace sample

namespace {

Result<int> failDeep() { return std::unexpected(Error(sample::DiskError::full)); }

// The error is copied here, as value is an lvalue, so what the tests receive has been through a
// copy and a second Result.
Result<int> passThrough()
{
    auto value = failDeep();
    if (!value)
        return std::unexpected(value.error());
    return *value + 1;
}

} // namespace

TEST(Error, ComponentErrorPassesThroughLayersWithEverythingKept)
{
    const auto result = passThrough();
    ASSERT_FALSE(result.has_value());
    const Error& error = result.error();
    EXPECT_EQ(error.domain(), "Velmora.Sample");
    EXPECT_EQ(error.code(), 7);
    EXPECT_EQ(error.message(AppLanguage::zhCN), "磁盘已满");
    EXPECT_EQ(error.message(AppLanguage::zhTW), "磁碟已滿");
    EXPECT_EQ(error.message(AppLanguage::en), "Disk full");
    EXPECT_FALSE(error.isCancelled());
    ASSERT_NE(error.as<sample::DiskError>(), nullptr);
    EXPECT_TRUE(error.is(sample::DiskError::full));
    // Asks for the wrapped type, not the code: that the code is an int with value 7 does not make
    // the error an int.
    EXPECT_EQ(error.as<int>(), nullptr);
}

TEST(Error, TypeNameIsTheOriginalsUnqualifiedName)
{
    EXPECT_EQ(passThrough().error().typeName(), "DiskError") << "kept through copies";
    EXPECT_EQ(Error(sample::Archive<int>::ArchiveError { 3 }).typeName(), "ArchiveError")
        << "nested in a template: neither namespaces nor template arguments";
    // Built from a domain, a code and a text, this error wraps no other type, so the name given is
    // that of Error itself.
    EXPECT_EQ(Error(QStringLiteral("X"), 1, LocalizedText::same(QStringLiteral("x"))).typeName(), "Error");
    EXPECT_EQ(Error::cancelled().typeName(), "Error");
}

TEST(Error, CancellationIsItsOwnCase)
{
    EXPECT_TRUE(Error::cancelled().isCancelled());
    EXPECT_TRUE(Error(sample::DiskError::cancelled).isCancelled());
    EXPECT_FALSE(Error(QStringLiteral("X"), 1, LocalizedText::same(QStringLiteral("x"))).isCancelled());
    EXPECT_NE(Error::cancelled(), Error(sample::DiskError::full));
}

TEST(SystemClock, CallAfterRunsOnTheContextThreadAfterTheDelay)
{
    QObject context;
    std::atomic<bool> ran{false};
    QThread* ranOn = nullptr;
    // Taken before the call is scheduled, so the time up to ranAt covers the whole delay and
    // cannot fall short of 20 ms.
    const auto start = Clock::system().monotonicNow();
    Clock::TimePoint ranAt;
    // Scheduled from a worker thread; must still run on the context's thread.
    std::thread worker([&] {
        Clock::system().callAfter(20ms, &context, [&] {
            ranOn = QThread::currentThread();
            ranAt = Clock::system().monotonicNow();
            ran = true;
        });
    });
    // Joined first, so the call is surely scheduled before the wait begins and the worker is done
    // with the locals it captured by reference.
    worker.join();
    ASSERT_TRUE(test::waitUntil([&] { return ran.load(); }));
    ASSERT_TRUE(ran);
    EXPECT_EQ(ranOn, context.thread());
    EXPECT_GE(ranAt - start, 20ms);
}

TEST(SystemClock, CancelledOrOrphanedCallsNeverRun)
{
    std::atomic<int> runs{0};
    QObject context;
    const auto id = Clock::system().callAfter(5ms, &context, [&] { ++runs; });
    // The event loop has had no turn since the call was scheduled, so the 5 ms call cannot have
    // run before it is cancelled.
    Clock::system().cancel(id);
    {
        QObject doomed;
        Clock::system().callAfter(5ms, &doomed, [&] { ++runs; });
    }
    bool marker = false;
    // Due later than the two 5 ms calls: once the marker has run, they have had their chance, and
    // a count of zero means they are gone rather than late.
    Clock::system().callAfter(30ms, &context, [&] { marker = true; });
    ASSERT_TRUE(test::waitUntil([&] { return marker; }));
    EXPECT_TRUE(marker);
    EXPECT_EQ(runs.load(), 0);
}

TEST(FakeClock, RunsDueCallsInOrderAtTheirOwnTimes)
{
    test::FakeClock clock;
    QObject context;
    std::vector<std::pair<int, Clock::TimePoint>> order;
    const auto t0 = clock.monotonicNow();
    clock.callAfter(30ms, &context, [&] { order.push_back({3, clock.monotonicNow()}); });
    clock.callAfter(10ms, &context, [&] { order.push_back({1, clock.monotonicNow()}); });
    // Due at the same 10 ms as the call before it; such ties run in the order they were scheduled,
    // hence 1 before 2.
    clock.callAfter(10ms, &context, [&] { order.push_back({2, clock.monotonicNow()}); });
    const auto cancelled = clock.callAfter(20ms, &context, [&] { order.push_back({99, {}}); });
    clock.cancel(cancelled);
    clock.advance(25ms);
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0].first, 1);
    EXPECT_EQ(order[1].first, 2);
    // Inside a call the clock shows that call's due time, 10 ms, although advance was asked for 25
    // ms and ends there.
    EXPECT_EQ(order[0].second - t0, 10ms);
    EXPECT_EQ(clock.monotonicNow() - t0, 25ms);
    // 25 + 5 = 30 ms: a call due exactly at the new time runs within this advance.
    clock.advance(5ms);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[2].second - t0, 30ms);
    EXPECT_EQ(clock.pendingCalls(), 0u);
}
