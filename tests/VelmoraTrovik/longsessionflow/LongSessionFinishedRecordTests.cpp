// The record of a finished live session is made below the window: closing
// the window mid-recording stops the session, and its drain hands it to the
// records submission, which writes its Markdown record with no window
// asking for it.

#include "VelmoraTrovik/longsessionflow/LongSessionFlowTestSupport.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsessionflow/UnusedRecordPublishers.h"

#include "VelmoraTrovik/app/LongSessionRecordArchiveBindings.h"
#include "VelmoraTrovik/app/LongSessionRecordArchiveHooks.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/defaults/UserDefaults.h"

#include "support/FakeCloudDrive.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/WaitUntil.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QLocale>

namespace velmora::test {
namespace {

namespace Archive = LongSessionRecordArchive;
using Keys = RecordsSyncConfiguration;

class LongSessionFinishedRecordTest : public CoordinatorTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(recordsRoot()));
        ASSERT_TRUE(UserDefaults::standard().set(Keys::localRootKey, recordsRoot()));
        settings->setAppLanguageRaw(QStringLiteral("en"));
    }

    void TearDown() override
    {
        submitter.waitUntilIdle();
        (void)UserDefaults::standard().remove(Keys::localRootKey);
    }

    QString recordsRoot() const { return home.root() + QStringLiteral("/Records"); }

    LongRecordSubmitter::SessionHandOff finished(const QString& directory) const
    {
        return { .sessionDirectory = directory,
            .boundary = LongRecordSubmitter::Boundary::sourceFinalized,
            .language = LongSessionRecordLanguage(settings->appLanguage()),
            .preferredLanguages = { QStringLiteral("en-US") } };
    }

    static QString text(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool holdRecords = false;
    // Let go by the test; a timer's signal carries a private tag that its
    // queued delivery to an awaiter hands on as a null reference.
    OneShot<bool> recordsHeld;
    int handOffsBegun = 0;
    FakeCloudDrive drive;
    CloudDrive driveOperations = drive.operations();
    Archive::FolderOperationEnvironment records
        = LongSessionRecordArchiveBindings::folderOperations(driveOperations, files, environment, base());
    LongRecordSubmitter submitter { { home.dataHome() + QStringLiteral("/Velmora/Records Submit/Long"), clock,
        records } };
    // The application's binding: the finished session goes to the
    // submitter's awaited hand-off in the interface language.
    LongSessionRecordArchiveHooks writer { files, base(), test::unusedDerivedPublisher(),
        [this](QString directory) -> QCoro::Task<Result<void>> {
            LongRecordSubmitter* s = &submitter;
            ++handOffsBegun;
            // A held hand-off: the record is not made until the test lets go.
            if (holdRecords)
                co_await recordsHeld.wait();
            LongRecordSubmitter::SessionHandOff handOff = finished(directory);
            const auto queued = co_await s->enqueueSessionAsync(std::move(handOff));
            if (!queued)
                co_return std::unexpected(queued.error());
            co_return Result<void> {};
        },
        LongSessionRecordArchiveBindings::archiveWriter(driveOperations, files, environment, base()),
        records };
    std::unique_ptr<LongSessionRoadCoordinator> real = [this] {
        LongSessionCoordinator::Dependencies deps
            = dependencies(viewModel, initialAsr, whisper, operations());
        deps.archiveHooks = &writer;
        return LongSessionCoordinatorTestAccess::make(hooks, std::move(deps));
    }();
    LongSessionCoordinatorTestProbe subject { *real };
};

TEST_F(LongSessionFinishedRecordTest, AWindowClosedMidRecordingLeavesTheSessionItsMarkdownRecord)
{
    const auto token = lease.tryAcquire(ProductSessionOwner::longSession);
    ASSERT_TRUE(token);
    subject.setLeaseToken(*token);
    const Store store = createdStore();
    ASSERT_TRUE(store.upsertSegments({ segment(0, QStringLiteral("Hello everyone, let us start.")) }));
    subject.setTranscriptStore(store);
    subject.lifecycle().begin();
    test::drivePhase(viewModel, LongSessionPhase::recording);

    // No window is there to hand the session over: the close stops and
    // drains it, and the drain hands it to the submitter.
    QCoro::waitFor(real->handleWindowWillClose(false));
    ASSERT_TRUE(loaded(store).terminal);
    submitter.waitUntilIdle();

    const auto state = Archive::loadState(store.directory());
    ASSERT_TRUE(state) << "the session has no record";
    EXPECT_TRUE(state->filePath.startsWith(recordsRoot() + u'/')) << state->filePath.toStdString();
    const QString record = text(state->filePath);
    EXPECT_TRUE(record.contains(QStringLiteral("\n## Transcript\n\nHello everyone, let us start.\n")))
        << record.toStdString();
}

TEST_F(LongSessionFinishedRecordTest, TheScreenSaysCompletedWhileTheRecordIsStillBeingMade)
{
    const auto token = lease.tryAcquire(ProductSessionOwner::longSession);
    ASSERT_TRUE(token);
    subject.setLeaseToken(*token);
    const Store store = createdStore();
    ASSERT_TRUE(store.upsertSegments({ segment(0, QStringLiteral("Hello everyone, let us start.")) }));
    subject.setTranscriptStore(store);
    subject.lifecycle().begin();
    test::drivePhase(viewModel, LongSessionPhase::recording);
    holdRecords = true;

    QCoro::Task<> closing = real->handleWindowWillClose(false);
    ASSERT_TRUE(waitUntil([&] { return handOffsBegun == 1; })) << "the drain hands the session over";
    ASSERT_TRUE(waitUntil([&] { return viewModel.phase() == LongSessionPhase::completed; }))
        << "the screen waits for the record";
    EXPECT_TRUE(loaded(store).terminal);
    EXPECT_FALSE(Archive::loadState(store.directory())) << "the record is made only once let go";

    recordsHeld.fulfil(true);
    QCoro::waitFor(std::move(closing));
    submitter.waitUntilIdle();
    const auto state = Archive::loadState(store.directory());
    ASSERT_TRUE(state) << "the session has no record";
    EXPECT_TRUE(text(state->filePath).contains(QStringLiteral("Hello everyone, let us start.")));
    EXPECT_EQ(handOffsBegun, 1);
}

} // namespace
} // namespace velmora::test
