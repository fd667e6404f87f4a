/*
 * Holds a history read in progress and checks that the wait for history reads reports its end at
 * the right moment. The store reads through a record presentation that blocks on a gate the test
 * controls, so a short wait has to time out while the gate is shut. Once the gate opens, a long
 * wait succeeds and the loaded list can be inspected.
 */
#include "VelmoraTrovik/sessions/LongSessionStoreTestSupport.h"

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/LongSessionScreenEnvironment.h"
#include "support/WaitUntil.h"

#include <QCoro/QCoroTask>

#include <atomic>
#include <future>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// A history reload reads the sessions on a worker through the store of the
// screen's environment; the application's teardown waits for that read before the
// environment goes.
class LongSessionHistoryReload : public StoreTest {
protected:
    // Declared before settings, whose initialiser calls it: members are initialised in the order
    // of declaration.
    SettingsTestStore settingsStore;
    std::unique_ptr<AppSettings> settings = settingsStore.makeSettings();
};

TEST_F(LongSessionHistoryReload, TheWaitEndsOnlyOnceTheWorkersReadHasEnded)
{
    const Store store = createdStore();
    ASSERT_TRUE(store.replaceTextFile(store.rawURL(), QStringLiteral("We start with the budget.")));

    std::promise<void> open;
    const std::shared_future<void> gate = open.get_future().share();
    std::atomic<bool> reading = false;
    const HoldingRecordPresentation holding([&] {
        // Set before blocking, so a true value proves that the worker is inside the read, not
        // merely queued.
        reading = true;
        // Once the promise is fulfilled, waiting on a shared future returns at once, so later
        // calls are not held.
        gate.wait();
    });
    const Store::Environment held { clock, files, holding };
    // The window asks for the first catalog as it is shown.
    test::ProjectedLongSessionModel viewModel(base(), longSessionScreenEnvironment(*settings, clock, &held));
    const std::optional<TaskHandle> first = test::owners(viewModel).history().firstReaderCame();
    ASSERT_TRUE(first);
    const TaskHandle load = *first;
    ASSERT_TRUE(waitUntil([&] { return reading.load(); }));
    // The gate is still shut, so this wait cannot succeed however slow the machine is.
    EXPECT_FALSE(viewModel.history().waitForHistoryReadsToEnd(20ms));

    open.set_value();
    EXPECT_TRUE(viewModel.history().waitForHistoryReadsToEnd(30s));
    // The wait above covers the worker's read; the list is looked at only after the whole load
    // task has finished.
    QCoro::waitFor([](TaskHandle task) -> QCoro::Task<> { co_await task.finished(); }(load));
    ASSERT_EQ(viewModel.history().historyItems().size(), 1);
    // With no read left, even a zero timeout reports success.
    EXPECT_TRUE(viewModel.history().waitForHistoryReadsToEnd(0ms));
}

} // namespace
} // namespace velmora::test
