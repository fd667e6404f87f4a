/*
 * Exercises how RecordLibrary follows a cloud drive's metadata: waits that end with the first
 * complete batch, checkpoints that number the changes, and event streams that announce them. A
 * test starts an observation by asking for events or for a wait, then delivers batches through the
 * fake drive or by hand through RecordedScans. pump() lets queued notices be handled before their
 * effect is asserted, and time-outs run on the fake clock. A checkpoint pairs the observation's ID
 * with a revision counted within that observation. stopObserving ends waits and streams, while an
 * account change persists even when the first account returns.
 */
#include "VelmoraRecords/library/LibraryTestSupport.h"

#include <cmath>
#include <limits>

namespace velmora {
namespace {

using namespace test;
using namespace std::chrono_literals;
using Kind = RecordLibraryError::Kind;


// The library's reasons for two failed waits: the first when the time ran out before a complete
// batch came, the second when stopObserving ended the observation. They are compared word for
// word.
const QString kIncomplete = QStringLiteral("metadata gathering incomplete");
const QString kStopped = QStringLiteral("metadata observation stopped");

using Wait = OneShot<RecordLibrary::MetadataResult>;

// Gives nothing both for a wait still running and for one that succeeded, so a test that must tell
// these apart asks peek() itself. Dereferencing the answer directly needs a wait that has failed.
std::optional<RecordLibraryError> failureOf(const Wait& wait)
{
    const auto* result = wait.peek();
    if (!result || *result)
        return std::nullopt;
    return libraryError(result->error());
}

// False while the wait is still running, so a true answer also shows that it has ended.
bool isCancellation(const Wait& wait)
{
    const auto* result = wait.peek();
    return result && !*result && result->error().isCancelled();
}

// The result is unwrapped twice, first the pointer from peek() and then the value it points to, so
// both are checked before. A running or failed wait gives nothing.
std::optional<LibraryMetadataCheckpoint> checkpointOf(const Wait& wait)
{
    const auto* result = wait.peek();
    if (!result || !*result)
        return std::nullopt;
    return **result;
}

// A drive whose metadata scans are kept by the test, which delivers their
// results by hand, late ones included.
struct RecordedScans {
    // Kept in the order the scans were started, so back() belongs to the newest. Earlier ones stay
    // callable after the library has replaced them.
    std::vector<CloudDrive::Received> scans;

    // Replaces just the start of a scan; identity notices and the rest still come from the base
    // drive. The lambda holds this, so the object must stay in place as long as a scan can be
    // started.
    CloudDrive over(CloudDrive base)
    {
        base.startMetadataScan
            = [this](const QString&, const QString&,
                  CloudDrive::Received received) -> std::unique_ptr<CloudDriveObservation> {
            scans.push_back(std::move(received));
            // The returned object has no tie to the kept callback, so results can still be
            // delivered after the library has let go of it.
            return std::make_unique<CloudDriveObservation>();
        };
        return base;
    }
};

class RecordLibraryObservation : public LibraryTest {
protected:
    // The item exists in the batch alone. A test that needs the file on disk as well has to write
    // it.
    CloudDriveItem item(const QString& relativePath, bool downloaded = true) const
    {
        CloudDriveItem item;
        item.path = at(relativePath);
        item.modifiedAt = utcMs(1700000000000);
        item.isDownloaded = downloaded;
        return item;
    }

    // The event a stream holds now, taken; none when it holds none (the
    // reader is left as it was).
    static std::optional<LibraryEvent> pending(const RecordLibrary::Events& events)
    {
        pump();
        // waitFor on an empty stream would block until an event came, so readiness is asked first,
        // on an awaiter that is then dropped.
        if (!events.next().await_ready())
            return std::nullopt;
        return QCoro::waitFor(nextEvent(&events));
    }
};

TEST_F(RecordLibraryObservation, ALocalLibraryAnswersAtOnceAndStartsNoScan)
{
    open();
    auto waited = library->awaitInitialMetadata(5);
    // Asked before any pump: a local library has nothing to gather, so the coroutine has to finish
    // within the call.
    ASSERT_TRUE(waited.isReady());
    const auto checkpoint = QCoro::waitFor(waited);
    ASSERT_TRUE(checkpoint);
    EXPECT_EQ(library->metadataCheckpoint(), checkpoint);
    EXPECT_EQ(checkpoint->revision, 0u);
    const auto events = library->events();
    // Counted while a stream is open, when a cloud library would be scanning and watching the
    // account.
    EXPECT_EQ(fake.runningScans(), 0);
    EXPECT_EQ(fake.identityObservers(), 0);
    // Observing starts a new observation, and still nothing to wait for.
    const auto observing = library->metadataCheckpoint();
    ASSERT_TRUE(observing);
    EXPECT_NE(observing->observationID, checkpoint->observationID);
    EXPECT_EQ(observing->revision, 0u);
}

TEST_F(RecordLibraryObservation, AWaitEndsAtItsTimeOutClampedTo15Seconds)
{
    // limit is the time-out after clamping to 0 to 15 seconds: -3 becomes 0, 2.5 stays 2500 ms and
    // 60 becomes 15 s. Not a number compares false with everything, so a clamp built on
    // comparisons could let it through.
    const struct {
        const char* name;
        double timeout;
        Clock::Duration limit;
    } cases[] = {
        { "zero", 0, 0s },
        { "negative", -3, 0s },
        { "2.5 s", 2.5, 2500ms },
        { "60 s", 60, 15s },
        { "infinite", std::numeric_limits<double>::infinity(), 15s },
        { "not a number", std::nan(""), 15s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(LibraryLocation::Kind::iCloud);
        const auto events = library->events();
        // Counted with the observation already running, so the difference at the end concerns the
        // wait's own timer.
        const size_t calls = clock.pendingCalls();
        const Wait wait = library->metadataWait(c.timeout);
        // Even a zero time-out does not end within the call; the clock has to run its timer.
        EXPECT_FALSE(wait.peek());
        if (c.limit > 0s) {
            // Stopping one nanosecond short and then adding it pins the limit from both sides: the
            // 2.5 s wait is still open at 2,499,999,999 ns and ends with the next.
            clock.advance(c.limit - 1ns);
            EXPECT_FALSE(wait.peek()) << "not before the time-out";
        }
        // Advancing by nothing still runs a timer that is already due, which is how the zero and
        // negative rows end.
        clock.advance(c.limit > 0s ? 1ns : 0ns);
        const auto failure = failureOf(wait);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, Kind::unavailable);
        EXPECT_EQ(failure->reason, kIncomplete);
        EXPECT_EQ(clock.pendingCalls(), calls) << "the timer has gone";
    }
}

TEST_F(RecordLibraryObservation, OneCompletingBatchReleasesEveryWaiterOnce)
{
    open(LibraryLocation::Kind::iCloud);
    const auto events = library->events();
    const Wait waits[] = { library->metadataWait(5), library->metadataWait(10), library->metadataWait(15) };

    // Still gathering: nothing is taken, nothing announced.
    fake.publish({ item("early.md", false) }, false);
    pump();
    for (const Wait& wait : waits)
        EXPECT_FALSE(wait.peek());
    EXPECT_EQ(pending(events), std::nullopt);
    EXPECT_TRUE(library->list(false)->empty()) << "a gathering batch fills no metadata";
    EXPECT_EQ(errorKind(library->metadataCheckpoint()), Kind::unavailable);

    const size_t calls = clock.pendingCalls();
    fake.publish({ item("a.md", false) }, true);
    pump();
    const auto first = checkpointOf(waits[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->revision, 1u) << "the batch's own change notice is counted";
    for (const Wait& wait : waits)
        EXPECT_EQ(checkpointOf(wait), first);
    EXPECT_EQ(clock.pendingCalls(), calls - 3) << "all three timers are cancelled";
    EXPECT_EQ(pending(events), LibraryEvent::changed);
    EXPECT_EQ(library->metadataCheckpoint().value_or(LibraryMetadataCheckpoint {}), *first);

    // Whatever comes later finds nothing to end.
    clock.advance(20s);
    library->stopObserving();
    for (const Wait& wait : waits)
        EXPECT_EQ(checkpointOf(wait), first);

    // A wait that timed out stays timed out when the gathering completes.
    open(LibraryLocation::Kind::iCloud);
    const Wait late = library->metadataWait(1);
    clock.advance(1s);
    fake.publish({ item("a.md") }, true);
    pump();
    EXPECT_EQ(failureOf(late)->reason, kIncomplete);
}

TEST_F(RecordLibraryObservation, CancellingEndsOnlyThatWaiter)
{
    RecordedScans recorded;
    const CloudDrive through = recorded.over(drive);
    open(LibraryLocation::Kind::iCloud, &through);
    const auto events = library->events();
    CancellationToken early;
    early.cancel();
    const size_t calls = clock.pendingCalls();
    const Wait refused = library->metadataWait(5, early);
    // No pump comes first: a token already cancelled is answered within the call.
    EXPECT_TRUE(isCancellation(refused));
    EXPECT_EQ(clock.pendingCalls(), calls) << "no waiter, no timer";

    CancellationToken token;
    const Wait cancelled = library->metadataWait(5, token);
    const Wait other = library->metadataWait(5);
    token.cancel();
    pump();
    EXPECT_TRUE(isCancellation(cancelled));
    EXPECT_FALSE(other.peek());
    EXPECT_EQ(clock.pendingCalls(), calls + 1) << "only the other waiter's timer is left";

    // The batch comes after the cancellation. It releases the other waiter and must not replace
    // the result the cancelled one already has.
    recorded.scans.back()({ item("a.md") }, true, {});
    pump();
    EXPECT_TRUE(checkpointOf(other));
    EXPECT_TRUE(isCancellation(cancelled));

    // A coroutine cancelled while it waits gets the cancellation.
    library->stopObserving();
    CancellationToken coroutineToken;
    auto waiting = library->awaitInitialMetadata(5, coroutineToken);
    pump();
    EXPECT_FALSE(waiting.isReady());
    coroutineToken.cancel();
    ASSERT_TRUE(waitUntil([&] { return waiting.isReady(); }));
    const auto result = QCoro::waitFor(waiting);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isCancelled());
}

TEST_F(RecordLibraryObservation, StoppingAndAnAccountChangeFailEveryWaiter)
{
    open(LibraryLocation::Kind::iCloud);
    // The wait starts the observation itself, without a stream. Stopping must then fail the waiter
    // at once and not leave it to its timer.
    const Wait stopped = library->metadataWait(5);
    library->stopObserving();
    EXPECT_EQ(failureOf(stopped)->reason, kStopped);

    const Wait waits[] = { library->metadataWait(5), library->metadataWait(5) };
    fake.setIdentity(QByteArray("account-2"));
    pump();
    for (const Wait& wait : waits)
        EXPECT_EQ(failureOf(wait)->kind, Kind::accountChanged);
    EXPECT_EQ(errorKind(library->metadataCheckpoint()), Kind::accountChanged);
    // Fails without a pump, so a caller does not sit out the time-out once the account has
    // changed.
    EXPECT_EQ(failureOf(library->metadataWait(5))->kind, Kind::accountChanged);

    // The same account back does not make the library usable again.
    fake.setIdentity(QByteArray("account-1"));
    pump();
    EXPECT_EQ(errorKind(library->ensureAccount()), Kind::accountChanged);
    EXPECT_EQ(errorKind(library->list(false)), Kind::accountChanged);
}

TEST_F(RecordLibraryObservation, CheckpointsTellWritesAndNewObservationsApart)
{
    open(LibraryLocation::Kind::iCloud);
    // Published before anything observes: the fake hands its latest batch to a scan that starts
    // later. The second wait below ends the same way, without another publish.
    fake.publish({}, true);
    auto first = library->awaitInitialMetadata(5);
    ASSERT_TRUE(waitUntil([&] { return first.isReady(); }));
    const auto gathered = QCoro::waitFor(first);
    ASSERT_TRUE(gathered);

    ASSERT_TRUE(library->create("Note", "text", ""));
    const auto afterWrite = library->metadataCheckpoint();
    ASSERT_TRUE(afterWrite);
    // A write raises the revision within the same observation, while a restart changes the ID.
    // Revisions can therefore be compared only between checkpoints with equal IDs.
    EXPECT_EQ(afterWrite->observationID, gathered->observationID);
    EXPECT_EQ(afterWrite->revision, gathered->revision + 1);

    library->stopObserving();
    auto again = library->awaitInitialMetadata(5);
    ASSERT_TRUE(waitUntil([&] { return again.isReady(); }));
    const auto restarted = QCoro::waitFor(again);
    ASSERT_TRUE(restarted);
    EXPECT_NE(restarted->observationID, gathered->observationID);
    // The count started over: this 1 is the new observation's first complete batch, not a
    // continuation of afterWrite.
    EXPECT_EQ(restarted->revision, 1u);
}

TEST_F(RecordLibraryObservation, ARefreshAsksForTheConfigurationFilesBeforeItWaits)
{
    open(LibraryLocation::Kind::iCloud);
    write(".velmora-records.md", "index");
    // A placeholder's name is the file's own with a dot in front and .icloud behind, so this one
    // stands for .velmora-lexicon.md, and the request below has to name that path.
    write("..velmora-lexicon.md.icloud", "placeholder");
    write("a.md", recordBytes(kA, "Note", "text"));
    // Fills the cache, so that finding it empty after the refresh means something.
    ASSERT_TRUE(library->list(false));
    ASSERT_FALSE(library->cachedSummaries().empty());

    const Wait refresh = library->metadataRefresh(5);
    // Checked before any pump: the requests are made and the cache is cleared within the call,
    // while the wait is still open. a.md is not asked for.
    EXPECT_EQ(fake.downloadRequests(),
        std::vector<QString>({ at(".velmora-records.md"), at(".velmora-lexicon.md") }));
    EXPECT_TRUE(library->cachedSummaries().empty());
    EXPECT_FALSE(refresh.peek());
    fake.publish({ item("a.md") }, true);
    pump();
    EXPECT_TRUE(checkpointOf(refresh));
}

TEST_F(RecordLibraryObservation, EachStreamHoldsOnlyItsNewestEventAndLeavesAlone)
{
    open();
    auto fast = std::make_unique<RecordLibrary::Events>(library->events());
    const RecordLibrary::Events slow = library->events();
    // No event is taken between the creates, so a stream that queued them would hold three.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(library->create(QString("Note %1").arg(i), "x", ""));
    EXPECT_EQ(pending(slow), LibraryEvent::changed);
    EXPECT_EQ(pending(slow), std::nullopt) << "three notices, one event";
    EXPECT_EQ(pending(*fast), LibraryEvent::changed);

    // A reader that leaves takes only its own stream away.
    fast.reset();
    pump();
    ASSERT_TRUE(library->create("Later", "x", ""));
    EXPECT_EQ(pending(slow), LibraryEvent::changed);

    EventLog log;
    // The stream is empty here, so the reader is waiting when the observation stops. Stopping has
    // to end the stream and wake the reader without handing it an event.
    auto reading = collectEvents(&slow, &log);
    const auto before = library->metadataCheckpoint();
    library->stopObserving();
    ASSERT_TRUE(waitUntil([&] { return log.ended; }));
    EXPECT_TRUE(log.events.empty());

    const auto fresh = library->events();
    const auto after = library->metadataCheckpoint();
    EXPECT_NE(after->observationID, before->observationID);
    EXPECT_EQ(after->revision, 0u) << "a new observation counts from zero";
    ASSERT_TRUE(library->create("Again", "x", ""));
    EXPECT_EQ(pending(fresh), LibraryEvent::changed);
}

TEST_F(RecordLibraryObservation, ResultsOfAnEarlierScanOrObservationAreDropped)
{
    RecordedScans recorded;
    const CloudDrive through = recorded.over(drive);
    open(LibraryLocation::Kind::iCloud, &through);
    const Wait first = library->metadataWait(5);
    ASSERT_EQ(recorded.scans.size(), 1u);
    const Wait refreshed = library->metadataRefresh(5);
    // The refresh starts a second scan but keeps the earlier waiter, which is now released by the
    // second scan's batch.
    ASSERT_EQ(recorded.scans.size(), 2u);
    EXPECT_FALSE(first.peek());

    // The first scan's completing batch arrives after the restart.
    recorded.scans[0]({ item("stale.md", false) }, true, {});
    pump();
    EXPECT_FALSE(first.peek());
    EXPECT_FALSE(refreshed.peek());
    EXPECT_TRUE(library->list(false)->empty());

    recorded.scans[1]({ item("current.md", false) }, true, {});
    pump();
    EXPECT_TRUE(checkpointOf(first));
    EXPECT_TRUE(checkpointOf(refreshed));
    ASSERT_EQ(library->list(false)->size(), 1u);

    // Notices of an observation that has ended: a batch, and an account
    // change queued before the stop.
    fake.setIdentity(QByteArray("account-2"));
    library->stopObserving();
    // An empty complete batch would clear the list if it were taken, so the one entry still listed
    // below shows that it was dropped.
    recorded.scans[1]({}, true, {});
    pump();
    // With the first identity back, what could still make ensureAccount fail is the notice queued
    // before the stop; had it been taken, the account change would have stuck.
    fake.setIdentity(QByteArray("account-1"));
    EXPECT_TRUE(library->ensureAccount()) << "the stale notice changed nothing";
    EXPECT_EQ(library->list(false)->size(), 1u) << "the metadata stays as it was";
}

TEST_F(RecordLibraryObservation, AnAccountChangeIsStickyForEveryStream)
{
    open(LibraryLocation::Kind::iCloud);
    fake.publish({}, true);
    const RecordLibrary::Events before = library->events();
    pump();
    EXPECT_EQ(pending(before), LibraryEvent::changed);

    fake.setIdentity(QByteArray("account-2"));
    pump();
    EXPECT_EQ(pending(before), LibraryEvent::accountChanged);
    EXPECT_EQ(errorKind(library->create("Note", "x", "")), Kind::accountChanged);

    // A later change notice arrives as an account change too.
    fake.publish({ item("a.md") }, true);
    pump();
    // A stream holds just its newest event, so a plain change here could hide an account change
    // the reader had not taken yet.
    EXPECT_EQ(pending(before), LibraryEvent::accountChanged);

    const RecordLibrary::Events after = library->events();
    EXPECT_EQ(pending(after), LibraryEvent::accountChanged) << "a new stream starts with it";
    fake.setIdentity(QByteArray("account-1"));
    pump();
    EXPECT_EQ(errorKind(library->ensureAccount()), Kind::accountChanged);
}

TEST_F(RecordLibraryObservation, AGoneDriveMakesTheLibraryUnavailableNotEmptyAndNotAnotherAccount)
{
    RecordedScans recorded;
    const CloudDrive through = recorded.over(drive);
    open(LibraryLocation::Kind::iCloud, &through);
    write("a.md", recordBytes(kA, "Note", "x"));
    const RecordLibrary::Events events = library->events();
    recorded.scans.back()({ item("a.md") }, true, {});
    pump();
    EXPECT_EQ(pending(events), LibraryEvent::changed);
    ASSERT_EQ(library->list(false)->size(), 1u);

    // The scan says the drive went: the list it sends says nothing of the files.
    recorded.scans.back()({}, false, CloudScanReport { 0, false });
    pump();
    // The loss is announced as an ordinary change, and the reader learns of it from its next call.
    // An empty list instead would look as if the records had been deleted.
    EXPECT_EQ(pending(events), LibraryEvent::changed);
    EXPECT_EQ(errorKind(library->list(false)), Kind::unavailable);
    recorded.scans.back()({ item("a.md") }, true, {});
    pump();
    ASSERT_EQ(library->list(false)->size(), 1u);

    // The drive's identity notice when the drive itself goes away.
    fake.setContainerPath(std::nullopt);
    // Both are cleared before the pump, so the notice is handled with no container and no
    // identity. That must not count as another account, which would be permanent.
    fake.setIdentity(std::nullopt);
    pump();
    EXPECT_EQ(pending(events), LibraryEvent::changed);
    EXPECT_EQ(errorKind(library->list(false)), Kind::unavailable);
    // a.md is still on disk, so the refusal comes from the state of the drive and not from the
    // file.
    EXPECT_EQ(errorKind(library->save(MarkdownRecord(kA, "N", "y", {}, {}, false, {}), "a.md", "")),
        Kind::unavailable);

    // No batch is delivered after the return, yet the list is whole again: unlike an account
    // change, a gone drive is over once it comes back with the same account.
    fake.setContainerPath(home.root() + "/cloud");
    fake.setIdentity(QByteArray("account-1"));
    pump();
    EXPECT_EQ(pending(events), LibraryEvent::changed);
    ASSERT_TRUE(library->list(false));
    EXPECT_EQ(library->list(false)->size(), 1u);
}

} // namespace
} // namespace velmora
