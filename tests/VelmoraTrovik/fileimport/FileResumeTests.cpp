// The resume of an interrupted import over a ready Whisper engine (a small
// model file and a whisper-cli in the private home) with a scripted slice
// recognition: the gaps and failed ranges are planned, a slice
// file of the session's own segments folder is reused, any other path is
// cut again from the source copy, and a leftover export is replaced.

#include "FileSlicesTestSupport.h"

#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryRow.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionInterruptedImportSweep.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/sessions/store/LongSessionKeptSegmentAudio.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "support/FakeExecutable.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/WaitUntil.h"

#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace velmora::test {
namespace {

class FileResumeTest : public FileSlicesTest {
protected:
    void SetUp() override
    {
        FileSlicesTest::SetUp();
        writeBytes(readyModels.modelPath(WhisperModelTier::small), "ggml");
        QDir().mkpath(home.home() + QStringLiteral("/.local/bin"));
        FakeExecutable::write(home.home() + QStringLiteral("/.local/bin"), QStringLiteral("whisper-cli"),
            QStringLiteral("exit 1\n"));
        settings->setLongSessionDeliveryEngineStorage(QStringLiteral("whisper"));
        fileImportSeams.sliceRecognition
            = std::make_shared<ScriptedFileSliceText>([this](int index) -> QCoro::Task<QString> {
                  recognised.push_back(index);
                  progress.emplace_back(viewModel.fileProgressDone(), viewModel.fileProgressTotal());
                  co_return QStringLiteral("第%1段").arg(index);
              });
        rebuildCoordinator();
    }

    // A new coordinator over the fixture's hooks and the ready engine.
    void rebuildCoordinator()
    {
        LongSessionCoordinator::Dependencies deps
            = dependencies(viewModel, initialAsr, whisper, operations());
        coordinator = LongSessionCoordinatorTestAccess::make(hooks,
            LongSessionCoordinator::Dependencies { deps.sessionModel, deps.historyList, deps.settings,
                readyResolver, deps.learnedCorrections, deps.memoryGuard, deps.storeEnvironment, deps.clock,
                deps.lease, deps.warmPool, deps.heavyTasks, deps.teardownTasks, deps.liveAsr,
                deps.whisperSession, deps.operations, deps.files, deps.whisperService, deps.archiveHooks },
            nullptr, fileImportSeams);
        ::new (&probe) LongSessionCoordinatorTestProbe { *coordinator };
    }

    WhisperModelManager readyModels { home.root() + QStringLiteral("/ready-models"),
        [](WhisperModelTier) {
            return WhisperModelManager::Identity { 4, std::nullopt };
        },
        WhisperModelManager::Environment::standard([] { return AppLanguage::en; }, clock, files) };
    LongSessionEngineResolver readyResolver { readyModels };
    std::vector<int> recognised;
    // Done and total on screen as each slice is recognised.
    std::vector<std::pair<int, int>> progress;
};

TEST_F(FileResumeTest, onlyTheGapsAndFailedRangesAreRecognisedAndTheSessionCompletes)
{
    const Store store = createdStore();
    const QString dir = store.directory();
    const QString segments = dir + QStringLiteral("/segments");
    ASSERT_TRUE(
        QFile::copy(makeWav(QStringLiteral("source.wav"), 20), dir + QStringLiteral("/source_audio.wav")));
    const QString kept = makeWav(QStringLiteral("kept.wav"), 5);
    QDir().mkpath(segments);
    ASSERT_TRUE(QFile::copy(kept, segments + QStringLiteral("/slice_001_5_10.wav")));
    // A leftover of an earlier resume in the way of the gap's export.
    writeBytes(segments + QStringLiteral("/resume_003_15_20.wav"), "stale");

    Segment first = segment(0, QStringLiteral("第0段"));
    first.startSec = 0;
    first.endSec = 5;
    Segment reusable = segment(1, QString(), QStringLiteral("failed"));
    reusable.text.reset();
    reusable.startSec = 5;
    reusable.endSec = 10;
    reusable.audioPath = segments + QStringLiteral("/slice_001_5_10.wav");
    // A path outside the session's segments folder is never read.
    Segment elsewhere = segment(2, QString(), QStringLiteral("failed"));
    elsewhere.text.reset();
    elsewhere.startSec = 10;
    elsewhere.endSec = 15;
    elsewhere.audioPath = kept;
    ASSERT_TRUE(store.upsertSegments({ first, reusable, elsewhere }));
    ASSERT_TRUE(store.updateManifest([](Manifest& manifest) -> velmora::Result<Store::ManifestChange> {
        manifest.sourceDurationSeconds = 20;
        manifest.transcriptionStatus = QStringLiteral("incomplete");
        return Store::ManifestChange::write;
    }));
    test::owners(viewModel).binding().resumableSessionFound(dir);

    QCoro::waitFor(probe.resumeFileTranscription());

    EXPECT_EQ(recognised, (std::vector<int> { 1, 2, 3 }));
    const Manifest manifest = loaded(store);
    ASSERT_EQ(manifest.segments.size(), 4);
    EXPECT_EQ(manifest.segments[1].audioPath, segments + QStringLiteral("/slice_001_5_10.wav"));
    EXPECT_EQ(manifest.segments[2].audioPath, segments + QStringLiteral("/resume_002_10_15.wav"));
    EXPECT_EQ(manifest.segments[3].audioPath, segments + QStringLiteral("/resume_003_15_20.wav"));
    EXPECT_EQ(manifest.segments[3].startSec, 15);
    EXPECT_EQ(manifest.segments[3].endSec, 20);
    EXPECT_NE(readBytes(segments + QStringLiteral("/resume_003_15_20.wav")), QByteArray("stale"));
    EXPECT_EQ(manifest.transcriptionStatus, QStringLiteral("complete"));
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::completed);
    EXPECT_EQ(viewModel.fileImportStatus(), LongSessionL10n::fileTranscriptionComplete(lang()));
    EXPECT_TRUE(
        readText(dir + QStringLiteral("/raw.txt")).value_or(QString()).contains(QStringLiteral("第3段")));
}

TEST_F(FileResumeTest, aLongUncoveredRangeIsRecognisedInSlicesWithProgressSliceBySlice)
{
    const Store store = createdStore();
    const QString dir = store.directory();
    ASSERT_TRUE(
        QFile::copy(makeWav(QStringLiteral("long.wav"), 1300), dir + QStringLiteral("/source_audio.wav")));
    Segment first = segment(0, QStringLiteral("第0段"));
    first.startSec = 0;
    first.endSec = 600;
    ASSERT_TRUE(store.upsertSegments({ first }));
    ASSERT_TRUE(store.updateManifest([](Manifest& manifest) -> velmora::Result<Store::ManifestChange> {
        manifest.sourceDurationSeconds = 1300;
        manifest.transcriptionStatus = QStringLiteral("incomplete");
        return Store::ManifestChange::write;
    }));
    test::owners(viewModel).binding().resumableSessionFound(dir);
    // Once its run shows, the resume marks the session running, reserves the
    // index of the added slice, stores each slice's text and closes the
    // session on the store's thread, never on the main thread. (The glossary
    // set up before is the live revision's write.)
    QThread* const mainThread = QThread::currentThread();
    int mainThreadSteps = 0;
    environment.faultHook = [&](AtomicWriteStep) {
        if (QThread::currentThread() == mainThread && viewModel.phase() != LongSessionPhase::idle)
            ++mainThreadSteps;
        return 0;
    };

    QCoro::waitFor(probe.resumeFileTranscription());
    environment.faultHook = {};

    EXPECT_EQ(mainThreadSteps, 0);
    // The 700 s still missing are cut as the import cuts: at most one
    // slice's length each, end to end.
    EXPECT_EQ(recognised, (std::vector<int> { 1, 2 }));
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>> { { 1, 3 }, { 2, 3 } }));
    const Manifest manifest = loaded(store);
    ASSERT_EQ(manifest.segments.size(), 3);
    double cursor = 600;
    for (qsizetype i = 1; i < manifest.segments.size(); ++i) {
        const Segment& piece = manifest.segments[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(piece.index, i);
        EXPECT_NEAR(piece.startSec.value_or(-1), cursor, 1e-6);
        EXPECT_LE(piece.endSec.value_or(0) - piece.startSec.value_or(0), 630);
        cursor = piece.endSec.value_or(0);
    }
    EXPECT_NEAR(cursor, 1300, 1e-6);
    EXPECT_EQ(manifest.transcriptionStatus, QStringLiteral("complete"));
    EXPECT_EQ(viewModel.fileImportStatus(), LongSessionL10n::fileTranscriptionComplete(lang()));
    // Every slice's text is stored, so none of their files is left.
    EXPECT_EQ(QDir(dir + QStringLiteral("/segments")).entryList(QDir::Files), QStringList());
}

TEST_F(FileResumeTest, aSessionWithoutSourceAudioOrWithNothingLeftIsNotTranscribed)
{
    // An import of a version that kept no copy of its source.
    const Store store = createdStore();
    Segment timed = segment(0, QStringLiteral("旧文字"), QStringLiteral("failed"));
    timed.startSec = 0;
    timed.endSec = 5;
    ASSERT_TRUE(store.upsertSegments({ timed }));
    test::owners(viewModel).binding().resumableSessionFound(store.directory());
    QCoro::waitFor(probe.resumeFileTranscription());
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::incomplete);
    EXPECT_EQ(viewModel.errorMessage(), LongSessionL10n::fileResumeSourceMissing(lang()));
    EXPECT_TRUE(recognised.empty());

    // Source audio but no readable duration: nothing can be planned.
    writeBytes(store.directory() + QStringLiteral("/source_audio.mp3"), "not audio");
    Segment text = segment(1, QStringLiteral("有字"));
    ASSERT_TRUE(store.upsertSegments({ text }));
    QCoro::waitFor(probe.resumeFileTranscription());
    EXPECT_TRUE(recognised.empty());
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::incomplete);
    EXPECT_EQ(viewModel.errorMessage(), LongSessionL10n::fileResumeNothingLeft(lang()));
}

// The resume's first write on the store's writer, the session marked
// running, stands inside the store's transaction, so that a write of the
// same manifest on another thread is neither lost to it nor runs into its
// staging file.
TEST_F(FileResumeTest, theSessionIsMarkedRunningInsideTheStoresTransaction)
{
    const Store store = createdStore();
    const QString dir = store.directory();
    ASSERT_TRUE(
        QFile::copy(makeWav(QStringLiteral("source.wav"), 10), dir + QStringLiteral("/source_audio.wav")));
    Segment first = segment(0, QStringLiteral("第0段"));
    first.startSec = 0;
    first.endSec = 5;
    ASSERT_TRUE(store.upsertSegments({ first }));
    ASSERT_TRUE(store.updateManifest([](Manifest& manifest) -> velmora::Result<Store::ManifestChange> {
        manifest.sourceDurationSeconds = 10;
        manifest.transcriptionStatus = QStringLiteral("incomplete");
        return Store::ManifestChange::write;
    }));
    test::owners(viewModel).binding().resumableSessionFound(dir);
    std::atomic<bool> reached { false };
    bool lockFree = true;
    // The mark's write, known by the staged manifest just before it moves in.
    const QString staged = store.manifestURL() + QStringLiteral(".tmp");
    environment.faultHook = [&](AtomicWriteStep step) {
        if (step != AtomicWriteStep::beforeRename
            || QThread::currentThread()->objectName() != LongSessionStoreWriter::kExecutorName)
            return 0;
        const auto bytes = PosixFile::readFile(staged);
        if (!bytes)
            return 0;
        const auto written = Manifest::decode(*bytes);
        if (!written || written->transcriptionStatus != QStringLiteral("running") || reached.exchange(true))
            return 0;
        std::thread probeLock([&] {
            std::unique_lock attempt(Store::continuationTransactionLock(), std::try_to_lock);
            lockFree = attempt.owns_lock();
        });
        probeLock.join();
        return 0;
    };

    QCoro::waitFor(probe.resumeFileTranscription());
    environment.faultHook = {};

    ASSERT_TRUE(reached);
    EXPECT_FALSE(lockFree) << "the session is marked running outside the store's transaction";
    const Manifest manifest = loaded(store);
    EXPECT_EQ(manifest.transcriptionStatus, QStringLiteral("complete"));
    EXPECT_EQ(recognised, (std::vector<int> { 1 }));
}

// The resume's first load and its read of the text on disk run on the
// store's writer, after the writes asked of it before: while it is held the
// main thread goes on and the resume shows nothing. Once loaded, only the
// session still bound is resumed, and a load that failed shows its error
// only for that session.
TEST_F(FileResumeTest, theFirstLoadRunsOnTheStoresWriterAndOnlyTheSessionStillBoundIsResumedOrFails)
{
    struct Case {
        const char* name;
        bool manifestReadable;
        bool outlived;
    };
    const Case cases[] = {
        { "still bound", true, false },
        { "another session bound meanwhile", true, true },
        { "an unreadable manifest, still bound", false, false },
        { "an unreadable manifest, another session bound meanwhile", false, true },
    };
    const QString source = makeWav(QStringLiteral("source.wav"), 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recognised.clear();
        test::owners(viewModel).binding().errorCleared();
        test::drivePhase(viewModel, LongSessionPhase::incomplete);
        const Store store = createdStore();
        const Store other = createdStore();
        const QString dir = store.directory();
        ASSERT_TRUE(QFile::copy(source, dir + QStringLiteral("/source_audio.wav")));
        Segment first = segment(0, QStringLiteral("第0段"));
        first.startSec = 0;
        first.endSec = 5;
        ASSERT_TRUE(store.upsertSegments({ first }));
        ASSERT_TRUE(store.updateManifest([](Manifest& manifest) -> velmora::Result<Store::ManifestChange> {
            manifest.sourceDurationSeconds = 10;
            manifest.transcriptionStatus = QStringLiteral("incomplete");
            return Store::ManifestChange::write;
        }));
        if (!c.manifestReadable)
            writeBytes(dir + QStringLiteral("/manifest.json"), "{ not a manifest");
        test::owners(viewModel).binding().resumableSessionFound(dir);

        std::optional<StoreWriterHold> hold(std::in_place, probe.storeWriter());
        QCoro::Task<> resume = probe.resumeFileTranscription();
        EXPECT_TRUE(hold->mainThreadTurnsWhileHeld());
        EXPECT_EQ(viewModel.phase(), LongSessionPhase::incomplete);
        EXPECT_FALSE(viewModel.errorMessage());
        EXPECT_TRUE(recognised.empty());
        if (c.outlived) {
            probe.renewSessionGeneration();
            probe.setTranscriptStore(other);
        }
        EXPECT_TRUE(hold->release());
        QCoro::waitFor(std::move(resume));

        const bool resumed = c.manifestReadable && !c.outlived;
        EXPECT_EQ(recognised, resumed ? std::vector<int> { 1 } : std::vector<int> {});
        EXPECT_EQ(viewModel.phase(), resumed ? LongSessionPhase::completed : LongSessionPhase::incomplete);
        EXPECT_EQ(viewModel.errorMessage() == LongSessionL10n::errCreateRecord(lang(), QString()),
            !c.manifestReadable && !c.outlived);
        if (c.manifestReadable) {
            EXPECT_EQ(loaded(store).transcriptionStatus,
                resumed ? QStringLiteral("complete") : QStringLiteral("incomplete"));
        }
    }
}

// A live recording a crash cut short, as the next start leaves it: one
// segment recognised, the one the crash cut off kept with its audio, the
// session closed "incomplete" with its duration.
class RecoveredLiveRecordingTest : public FileResumeTest {
protected:
    void SetUp() override
    {
        FileResumeTest::SetUp();
        hooks.liveSegmentText = [this](QString path, int index) -> QCoro::Task<LongSessionSegmentOutcome> {
            heard.append({ path, index });
            co_return liveAnswer;
        };
        rebuildCoordinator();
    }

    Store recoveredRecording()
    {
        const Store store = createdStore();
        Segment first = segment(0, QStringLiteral("第一段"));
        first.queuedAt = utc(2026, 1, 2, 3, 0, 5);
        first.completedAt = utc(2026, 1, 2, 3, 0, 6);
        Segment cutOff;
        cutOff.index = 1;
        cutOff.status = LongSessionSegmentStatus::failed;
        cutOff.error = Store::kInterruptedSegmentError;
        cutOff.validationStatus = QStringLiteral("failed");
        cutOff.audioPath = LongSessionKeptSegmentAudio::path(store.directory(), 1);
        cutOff.queuedAt = utc(2026, 1, 2, 3, 0, 9);
        QDir().mkpath(QFileInfo(*cutOff.audioPath).absolutePath());
        EXPECT_TRUE(QFile::copy(makeWav(QStringLiteral("cut.wav"), 2), *cutOff.audioPath));
        EXPECT_TRUE(store.upsertSegments({ first, cutOff }));
        const auto swept = LongSessionInterruptedImportSweep::sweep(
            home.root() + QStringLiteral("/work"), base(), environment, std::nullopt);
        EXPECT_EQ(swept.liveClosed, QStringList { store.directory() });
        return store;
    }

    void open(const Store& store)
    {
        const std::optional<Store::HistoryItem> item
            = Store::historyItem(store.directory(), true, false, environment);
        ASSERT_TRUE(item);
        coordinator->openHistoricalSession(*item, true, false);
        ASSERT_TRUE(waitUntil([&] { return !probe.hasFileTranscriptionTask(); }));
    }

    // No text of the import road on the screen.
    void expectNoImportText()
    {
        for (const std::optional<QString>& shown :
            { viewModel.errorMessage(), std::optional<QString>(viewModel.fileImportStatus()) }) {
            for (const QString& text : { LongSessionL10n::fileResumeSourceMissing(lang()),
                     LongSessionL10n::historicalImportSourceAudioMissing(lang()),
                     LongSessionL10n::historicalImportResumable(lang()) })
                EXPECT_NE(shown, std::optional<QString>(text));
        }
        EXPECT_EQ(viewModel.fileImportStatus(), QString());
    }

    QList<std::pair<QString, int>> heard;
    LongSessionSegmentOutcome liveAnswer
        = LongSessionSegmentOutcome::text(QStringLiteral("第二段"), std::nullopt, true);
};

TEST_F(RecoveredLiveRecordingTest, openingItRecognisesTheCutSegmentAndCompletesTheSession)
{
    const Store store = recoveredRecording();
    const QString kept = LongSessionKeptSegmentAudio::path(store.directory(), 1);
    const std::optional<double> duration = loaded(store).durationSeconds;
    ASSERT_TRUE(duration);
    ASSERT_FALSE(probe.hasRecognitionConfiguration());

    open(store);

    EXPECT_EQ(heard, (QList<std::pair<QString, int>> { { kept, 1 } }));
    const Manifest manifest = loaded(store);
    EXPECT_EQ(manifest.transcriptionStatus, QStringLiteral("complete"));
    EXPECT_TRUE(manifest.terminal);
    EXPECT_EQ(manifest.durationSeconds, duration);
    ASSERT_EQ(manifest.segments.size(), 2);
    EXPECT_EQ(manifest.segments[1].status, LongSessionSegmentStatus::completed);
    EXPECT_EQ(manifest.segments[1].text, std::optional<QString>(QStringLiteral("第二段")));
    EXPECT_EQ(manifest.segments[1].audioPath, std::nullopt);
    EXPECT_EQ(manifest.segments[1].queuedAt, utc(2026, 1, 2, 3, 0, 9));
    // Its audio is not needed any more.
    EXPECT_FALSE(QFileInfo::exists(kept));
    EXPECT_TRUE(viewModel.rawText().contains(QStringLiteral("第一段")));
    EXPECT_TRUE(viewModel.rawText().contains(QStringLiteral("第二段")));
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::completed);
    EXPECT_EQ(viewModel.queueDepth(), 0);
    expectNoImportText();
    // The engines keep the engine it was recognised with, and the history
    // lists the session complete.
    EXPECT_TRUE(probe.hasRecognitionConfiguration());
    const auto listedComplete = [&] {
        const QList<LongSessionHistoryRow>& rows = viewModel.history().historyItems();
        return std::any_of(rows.cbegin(), rows.cend(), [&](const LongSessionHistoryRow& row) {
            return row.directory == store.directory() && row.isTranscriptionComplete;
        });
    };
    EXPECT_TRUE(waitUntil(listedComplete));

    // Opened again, nothing waits.
    open(store);
    EXPECT_EQ(heard.size(), 1);
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::completed);
}

TEST_F(RecoveredLiveRecordingTest, aSegmentHeardInNoLanguageKeepsItsAudioAndTheResumeSaysNothingOfAnImport)
{
    liveAnswer = LongSessionSegmentOutcome::unresolvedLanguage(
        RecognitionCandidateRejectionReason::unknownDetectedLanguage());
    const Store store = recoveredRecording();
    const QString kept = LongSessionKeptSegmentAudio::path(store.directory(), 1);

    open(store);

    ASSERT_EQ(heard.size(), 1);
    const Manifest manifest = loaded(store);
    EXPECT_EQ(manifest.transcriptionStatus, QStringLiteral("incomplete"));
    ASSERT_EQ(manifest.segments.size(), 2);
    EXPECT_EQ(manifest.segments[1].status, LongSessionSegmentStatus::unresolvedLanguage);
    EXPECT_EQ(manifest.segments[1].audioPath, std::optional<QString>(kept));
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::incomplete);
    expectNoImportText();

    // The resume of a live recording is no import's resume.
    QCoro::waitFor(probe.resumeFileTranscription());
    EXPECT_EQ(heard.size(), 1);
    EXPECT_EQ(viewModel.errorMessage(), std::nullopt);
    expectNoImportText();
    EXPECT_TRUE(recognised.empty());
}

} // namespace
} // namespace velmora::test
