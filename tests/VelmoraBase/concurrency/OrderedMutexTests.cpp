/*
 * Tests mutexes that carry a rank and must be locked from outer to inner, with the locks a thread
 * holds recorded for that thread alone. The ordinary tests walk through what is allowed: releasing
 * in any order, trying a lock against the order, and retaking a recursive lock. The death tests,
 * built only when QT_NO_DEBUG is not defined, take locks in a forbidden order and match the
 * assertion's message.
 */
#include "VelmoraBase/concurrency/OrderedMutex.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace velmora;

TEST(OrderedMutex, OuterThenInnerIsAllowedAndReleaseOrderIsFree)
{
    OrderedMutex archive(LockRank::longSessionArchiveSynchronization);
    OrderedMutex operation(LockRank::shortArchiveOperation);
    OrderedMutex leaf(LockRank::leaf, "Test.leaf");
    archive.lock();
    operation.lock();
    leaf.lock();
    // Released out of order, then the inner ones taken again.
    operation.unlock();
    leaf.unlock();
    // Only the archive lock is held at this point, so taking the operation lock again still goes
    // inwards.
    operation.lock();
    operation.unlock();
    archive.unlock();
    // Nothing held any more: any lock may come first again.
    leaf.lock();
    leaf.unlock();
    {
        // With two mutexes std::scoped_lock uses std::lock, which needs try_lock() as well as
        // lock().
        std::scoped_lock both(archive, operation);
    }
    // This mutex was given no name, so the text comes from its rank; the leaf lock shows the name
    // passed to it.
    EXPECT_STREQ(operation.name(), "ShortRecordArchive.operationLock");
    EXPECT_STREQ(leaf.name(), "Test.leaf");
}

TEST(OrderedMutex, TryLockMayGoAgainstTheOrder)
{
    OrderedMutex outer(LockRank::pipelineLifecycle);
    OrderedMutex inner(LockRank::pipelineTapGate);
    std::lock_guard holdInner(inner);
    // A try never blocks, so it cannot complete a deadlock and is exempt from the rank check.
    ASSERT_TRUE(outer.try_lock());
    outer.unlock();
}

TEST(OrderedMutex, EachThreadKeepsItsOwnRecord)
{
    OrderedMutex outer(LockRank::provenanceWrite);
    OrderedMutex inner(LockRank::leaf, "Test.leaf");
    std::lock_guard holdInner(inner);
    // Another thread holds nothing, so it may take the outer lock; this
    // thread's hold on the inner one stays as it was.
    bool tookOuter = false;
    std::thread([&] {
        std::lock_guard holdOuter(outer);
        tookOuter = true;
    }).join();
    EXPECT_TRUE(tookOuter);
    // Tried from another thread because the holder trying its own non-recursive lock would prove
    // nothing. The policy std::launch::async rules out running it on this thread.
    EXPECT_FALSE(std::async(std::launch::async,
        [&] {
            const bool got = inner.try_lock();
            if (got)
                inner.unlock();
            return got;
        }).get())
        << "the inner lock is still this thread's";
}

TEST(OrderedRecursiveMutex, HolderMayTakeItAgain)
{
    OrderedMutex provenance(LockRank::provenanceWrite);
    OrderedRecursiveMutex transaction(LockRank::continuationTransaction);
    // Asks from a second thread, since the holder's own try would succeed on a recursive mutex. A
    // successful try is undone at once, so the probe leaves the lock as it found it.
    const auto freeElsewhere = [&] {
        return std::async(std::launch::async, [&] {
            const bool got = transaction.try_lock();
            if (got)
                transaction.unlock();
            return got;
        }).get();
    };
    {
        // Taken first because its rank lies outside the transaction lock's.
        std::lock_guard a(provenance);
        std::lock_guard b(transaction);
        {
            std::lock_guard c(transaction);
            EXPECT_FALSE(freeElsewhere());
        }
        EXPECT_FALSE(freeElsewhere()) << "taken twice and released once, it is still held";
    }
    EXPECT_TRUE(freeElsewhere()) << "released as often as taken, it is free";
}

#ifndef QT_NO_DEBUG
TEST(OrderedMutexDeathTest, TakingALockOutOfOrderAsserts)
{
    // In this style the child process runs the test binary afresh instead of continuing from a
    // fork, which suits a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        LockRank held;
        LockRank taken;
        bool takenIsRecursive;
        // A regular expression searched for in the child's error output; the .* skips the text
        // between the two lock names.
        const char* message;
    };
    // Equal ranks are refused too, so two different leaf locks cannot be held together by blocking
    // locks. The last case shows that a recursive lock is bound by the order when it is first
    // taken.
    const Case cases[] = {
        { "inner before outer", LockRank::shortArchiveOperation, LockRank::longSessionArchiveSynchronization,
            false,
            "taking LongSessionRecordArchive.synchronizationLock .* while holding "
            "ShortRecordArchive.operationLock" },
        { "two locks of the same rank", LockRank::leaf, LockRank::leaf, false,
            "taking leaf .* while holding leaf" },
        { "recursive lock under a later lock", LockRank::pipelineHealth, LockRank::continuationTransaction,
            true, "taking continuationTransactionLock .* while holding healthLock" },
    };
    for (const Case& c : cases) {
        // The statement runs in the child process, so the locks it leaves held do not affect this
        // one or the next case.
        EXPECT_DEATH(
            {
                OrderedMutex held(c.held);
                held.lock();
                if (c.takenIsRecursive) {
                    OrderedRecursiveMutex taken(c.taken);
                    taken.lock();
                } else {
                    OrderedMutex taken(c.taken);
                    taken.lock();
                }
            },
            c.message)
            << c.name;
    }
}

TEST(OrderedMutexDeathTest, TakingTheSameLockTwiceAssertsInsteadOfHanging)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The check has to come before the blocking call: a second lock() that reached the mutex first
    // could hang and never print the message.
    EXPECT_DEATH(
        {
            OrderedMutex lock(LockRank::pipelineSink);
            lock.lock();
            lock.lock();
        },
        "Lock order violated: taking sinkLock");
}
#endif
