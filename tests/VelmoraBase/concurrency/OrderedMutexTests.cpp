#include "VelmoraBase/concurrency/OrderedMutex.h"

#include <gtest/gtest.h>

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
    operation.lock();
    operation.unlock();
    archive.unlock();
    // Nothing held any more: any lock may come first again.
    leaf.lock();
    leaf.unlock();
    {
        std::scoped_lock both(archive, operation);
    }
    EXPECT_STREQ(operation.name(), "ShortRecordArchive.operationLock");
    EXPECT_STREQ(leaf.name(), "Test.leaf");
}

TEST(OrderedMutex, TryLockMayGoAgainstTheOrder)
{
    OrderedMutex outer(LockRank::pipelineLifecycle);
    OrderedMutex inner(LockRank::pipelineTapGate);
    std::lock_guard holdInner(inner);
    ASSERT_TRUE(outer.try_lock());
    outer.unlock();
}

TEST(OrderedMutex, EachThreadKeepsItsOwnRecord)
{
    OrderedMutex outer(LockRank::provenanceWrite);
    OrderedMutex inner(LockRank::leaf, "Test.leaf");
    std::lock_guard holdInner(inner);
    // Another thread holds nothing, so it may take the outer lock.
    std::thread([&] { std::lock_guard holdOuter(outer); }).join();
}

TEST(OrderedRecursiveMutex, HolderMayTakeItAgain)
{
    OrderedMutex provenance(LockRank::provenanceWrite);
    OrderedRecursiveMutex transaction(LockRank::continuationTransaction);
    std::lock_guard a(provenance);
    std::lock_guard b(transaction);
    std::lock_guard c(transaction);
    SUCCEED();
}

#ifndef QT_NO_DEBUG
TEST(OrderedMutexDeathTest, TakingALockOutOfOrderAsserts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        LockRank held;
        LockRank taken;
        bool takenIsRecursive;
        const char* message;
    };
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
    EXPECT_DEATH(
        {
            OrderedMutex lock(LockRank::pipelineSink);
            lock.lock();
            lock.lock();
        },
        "Lock order violated: taking sinkLock");
}
#endif
