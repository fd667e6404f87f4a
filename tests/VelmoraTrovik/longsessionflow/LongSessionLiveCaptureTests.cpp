#include "LongSessionLiveCaptureFixture.h"

#include "VelmoraBase/audio/AudioPcmBuffer.h"
#include "VelmoraBase/audio/WavFileReader.h"
#include "VelmoraTrovik/audio/AudioPipeline.h"
#include "VelmoraTrovik/audio/StartFailureCategory.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/longsession/LongSessionSegmentSpeechGate.h"
#include "VelmoraTrovik/longsession/LongSessionSegmentWriter.h"

#include "support/LongSessionOwnersFixture.h"
#include "support/WaitUntil.h"
#include "support/audio/TestAudio.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <iostream>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <semaphore>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;
using Outcome = LongSessionRoadCoordinator::SegmentOutcome;
using EmptyReason = LongSessionRoadCoordinator::SegmentEmptyReason;
using Record = LongSessionTranscriptStore::SegmentRecord;

TEST_F(LiveCaptureTest, thirtySecondsOfSpeechBecomeStoredSegmentsInOrderAndTheFilesGo)
{
    startRecording();
    speakFor(30);
    QCoro::waitFor(coordinator->stopLive());

    const Manifest manifest = loaded(sessionStore());
    // Unbroken speech is cut eight seconds after it began.
    ASSERT_GE(manifest.segments.size(), 4);
    for (qsizetype i = 0; i < manifest.segments.size(); ++i) {
        const Record& record = manifest.segments[i];
        EXPECT_EQ(record.index, i);
        EXPECT_EQ(record.status, LongSessionSegmentStatus::completed);
        EXPECT_EQ(record.text, QStringLiteral("part%1").arg(i));
        EXPECT_FALSE(record.audioPath);
        // Every cut in running speech carries the last second into the next.
        if (i > 0) {
            EXPECT_EQ(record.overlapWithPreviousMilliseconds, 1000) << i;
            EXPECT_EQ(record.continuousSeriesID, manifest.segments[0].continuousSeriesID);
        }
    }
    for (const auto& [path, existed] : recognised) {
        EXPECT_TRUE(existed) << path.toStdString();
        EXPECT_TRUE(path.startsWith(workFolder()));
    }
    EXPECT_TRUE(workFiles().isEmpty());
    EXPECT_TRUE(viewModel.rawText().startsWith(QStringLiteral("part0 part1")));
    EXPECT_EQ(viewModel.completedSegmentCount(), manifest.segments.size());
    EXPECT_EQ(viewModel.queueDepth(), 0);
    EXPECT_FALSE(viewModel.inputLevels().isEmpty());
    EXPECT_LE(viewModel.inputLevels().size(), 120);
    EXPECT_FALSE(probe.hasSegmentWriter());
    EXPECT_FALSE(probe.leaseToken());
    EXPECT_EQ(manifest.transcriptionStatus, QStringLiteral("complete"));
}

// While a live session records, its segment records reach the manifest from
// the store's own thread: the main thread writes no file, and a write held
// there does not hold the main thread's event loop.
TEST_F(LiveCaptureTest, whileRecordingTheMainThreadWritesNoFileAndTurnsDuringAHeldSegmentWrite)
{
    QThread* const mainThread = QThread::currentThread();
    std::atomic<bool> counting = false;
    std::atomic<int> mainThreadWrites = 0;
    std::atomic<int> otherThreadWrites = 0;
    std::atomic<bool> held = false;
    std::atomic<bool> releasedInTime = true;
    std::binary_semaphore release(0);
    environment.faultHook = [&](AtomicWriteStep) {
        if (!counting)
            return 0;
        if (QThread::currentThread() == mainThread) {
            ++mainThreadWrites;
            return 0;
        }
        ++otherThreadWrites;
        // The first write waits for a timer of the main thread; the bound
        // makes a main thread that does not turn fail instead of hang.
        if (!held.exchange(true)) {
            QTimer::singleShot(0, QCoreApplication::instance(), [&] { release.release(); });
            releasedInTime = release.try_acquire_for(20s);
        }
        return 0;
    };
    startRecording();
    counting = true;
    speakFor(30);
    ASSERT_TRUE(waitUntil([&] { return viewModel.completedSegmentCount() >= 3; }));
    counting = false;
    QCoro::waitFor(coordinator->stopLive());
    environment.faultHook = nullptr;

    EXPECT_EQ(mainThreadWrites, 0);
    EXPECT_GT(otherThreadWrites, 0);
    EXPECT_TRUE(releasedInTime);
    const Manifest manifest = loaded(sessionStore());
    ASSERT_GE(manifest.segments.size(), 3);
    for (qsizetype i = 0; i < manifest.segments.size(); ++i)
        EXPECT_EQ(manifest.segments[i].text, QStringLiteral("part%1").arg(i));
}

// A window appends what it is told: each shown segment is one announcement
// of the text it added, made once the segment's counts are written too.
TEST_F(LiveCaptureTest, eachShownSegmentIsAnnouncedOnceAsTheTextItAppends)
{
    QString appended;
    int announcements = 0;
    bool replaced = false;
    std::vector<int> countsSeen;
    QObject::connect(
        &viewModel.screen(), &LongSessionViewModel::transcriptChanged, [&](const LongSessionTranscriptChange& change) {
            replaced = replaced || change.replaced;
            if (change.appendedText.isEmpty())
                return;
            ++announcements;
            appended += change.appendedText;
            countsSeen.push_back(viewModel.completedSegmentCount());
        });
    startRecording();
    speakFor(30);
    QCoro::waitFor(coordinator->stopLive());

    const Manifest manifest = loaded(sessionStore());
    ASSERT_GE(manifest.segments.size(), 4);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(announcements, manifest.segments.size());
    EXPECT_EQ(appended, viewModel.rawText());
    for (qsizetype i = 0; i < qsizetype(countsSeen.size()); ++i)
        EXPECT_EQ(countsSeen[i], i + 1) << i;
}

struct OutcomeCase {
    const char* name;
    Outcome outcome;
    QString status;
    std::optional<QString> error;
    QString validationStatus;
    std::optional<QString> validationReason;
    std::optional<qint64> attempt;
    bool keepsAudio;
};

TEST_F(LiveCaptureTest, eachOutcomeBecomesItsRecordAndOnlyUnsuccessfulSegmentsKeepTheirAudio)
{
    const RecognitionCandidateRejectionReason rejection {};
    const QString voiced = EmptyReason::engineEmpty(true, 0.02f).diagnosticCode();
    const QString silent = EmptyReason::engineEmpty(false, 0.0f).diagnosticCode();
    const std::vector<OutcomeCase> cases = {
        { "text", Outcome::text(QStringLiteral("hello"), QStringLiteral("en")), QStringLiteral("completed"),
            std::nullopt, QStringLiteral("accepted"), std::nullopt, std::nullopt, false },
        { "voiced empty", Outcome::empty(EmptyReason::engineEmpty(true, 0.02f)), QStringLiteral("empty"),
            voiced, QStringLiteral("empty"), voiced, std::nullopt, false },
        { "silent empty", Outcome::empty(EmptyReason::engineEmpty(false, 0.0f)), QStringLiteral("empty"),
            silent, QStringLiteral("empty"), std::nullopt, std::nullopt, false },
        { "loop discarded", Outcome::empty(EmptyReason::decoderLoopDiscarded()), QStringLiteral("empty"),
            QStringLiteral("decoder_loop_discarded"), QStringLiteral("empty"),
            QStringLiteral("decoder_loop_discarded"), std::nullopt, false },
        { "language", Outcome::unresolvedLanguage(rejection), QStringLiteral("unresolvedLanguage"),
            rejection.diagnosticCode(), QStringLiteral("rejected"), rejection.diagnosticCode(), 2, true },
        { "loop", Outcome::decoderLoop(QStringLiteral("loop")), QStringLiteral("failed"),
            QStringLiteral("loop"), QStringLiteral("failed"), std::nullopt, std::nullopt, true },
        { "failed", Outcome::failed(QStringLiteral("模型识别失败")), QStringLiteral("failed"),
            QStringLiteral("模型识别失败"), QStringLiteral("failed"), std::nullopt, std::nullopt, true },
    };
    outcomeFor = [&](int index) { return cases[size_t(index) % cases.size()].outcome; };
    startRecording();
    // Enough speech for one segment per case.
    speakFor(int(cases.size()) * 8 + 4);
    QCoro::waitFor(coordinator->stopLive());

    const Manifest manifest = loaded(sessionStore());
    ASSERT_GE(manifest.segments.size(), qsizetype(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Record& record = manifest.segments[qsizetype(i)];
        EXPECT_EQ(record.statusName(), cases[i].status);
        EXPECT_EQ(record.error, cases[i].error);
        EXPECT_EQ(record.validationStatus, cases[i].validationStatus);
        EXPECT_EQ(record.validationReason, cases[i].validationReason);
        EXPECT_EQ(record.attempt, cases[i].attempt);
        EXPECT_EQ(record.text.has_value(), i == 0);
        EXPECT_FALSE(record.revisedText);
        EXPECT_FALSE(record.revisionEdits);
        EXPECT_EQ(record.detectedLanguageIdentifier.has_value(), i == 0);
        EXPECT_TRUE(record.recognitionStartedAt && record.completedAt);
        EXPECT_EQ(record.audioPath.has_value(), cases[i].keepsAudio);
        if (record.audioPath) {
            EXPECT_TRUE(record.audioPath->startsWith(sessionStore().directory()));
            EXPECT_TRUE(QFileInfo::exists(*record.audioPath));
        }
    }
    EXPECT_TRUE(workFiles().isEmpty());
    // Failed segments leave the session short of complete.
    EXPECT_EQ(manifest.transcriptionStatus, QStringLiteral("incomplete"));
}

TEST_F(LiveCaptureTest, keptAudioOfAFailedSegmentIsStoredAtTheRecognisersInputFormatAndStaysReadable)
{
    outcomeFor = [](int) { return Outcome::failed(QStringLiteral("模型识别失败")); };
    startRecording();
    speakFor(20);
    QCoro::waitFor(coordinator->stopLive());

    const Manifest manifest = loaded(sessionStore());
    ASSERT_GE(manifest.segments.size(), 2);
    double keptSeconds = 0;
    for (const Record& record : manifest.segments) {
        SCOPED_TRACE(record.index);
        ASSERT_TRUE(record.audioPath);
        auto reader = WavFileReader::open(*record.audioPath);
        ASSERT_TRUE(reader);
        EXPECT_EQ((*reader)->processingFormat(), AudioFormat::int16(16000, 1));
        // Two bytes a sample after the plain header: a sixth of the capture's float at 48 kHz.
        EXPECT_EQ(QFileInfo(*record.audioPath).size(), 44 + (*reader)->length() * 2);
        const std::optional<double> seconds
            = LongSessionSegmentSpeechGate::wavDurationSeconds(*record.audioPath);
        ASSERT_TRUE(seconds);
        keptSeconds += *seconds;
        // The same sound: the captured level of 0.3 survives the conversion.
        const std::optional<float> level
            = LongSessionSegmentSpeechGate::audioActivity(*record.audioPath).peakMeanAmplitude;
        ASSERT_TRUE(level);
        EXPECT_NEAR(*level, 0.3f, 0.02f);
    }
    // Every second spoken is kept, a cut carrying at most one second into the next segment.
    EXPECT_GE(keptSeconds, 20.0);
    EXPECT_LE(keptSeconds, 21.5 + double(manifest.segments.size() - 1));
    EXPECT_TRUE(workFiles().isEmpty());
}

constexpr const char* kCrashReportVariable = "VELMORA_LIVE_CRASH_REPORT";

// Run only as the child of the test below: records until the second
// segment's text is on screen while its record still waits for the next
// batch, speaks on into a third segment, says where everything is and is
// killed outright. The clock stands still, so no batch is written meanwhile.
TEST_F(LiveCaptureTest, DISABLED_recordsUntilASecondSegmentIsShownAndIsKilled)
{
    const QString report = qEnvironmentVariable(kCrashReportVariable);
    ASSERT_FALSE(report.isEmpty());
    startRecording();
    // Segments are cut by audio time: seventeen seconds of unbroken speech
    // make two whole segments and begin a third, however slowly they are
    // recognised. Speaking on until the second is shown would, on a busy
    // machine, cut more segments before the kill than the check expects.
    for (int second = 0; second < 17; ++second) {
        microphone.speak(10);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitUntil([&] { return viewModel.rawText().contains(QStringLiteral("part1")); }));
    ASSERT_GE(probe.pendingSegmentCount(), 1);
    // The third segment is being written: two seconds of it reach its file.
    microphone.speak(20);
    const qint64 twoSeconds = 2 * 48000 * 4;
    ASSERT_TRUE(waitUntil([&] {
        for (const QString& name : workFiles()) {
            const QString path = workFolder() + QLatin1Char('/') + name;
            const bool delivered = std::any_of(
                recognised.begin(), recognised.end(), [&](const auto& entry) { return entry.first == path; });
            if (!delivered && QFileInfo(path).size() >= twoSeconds)
                return true;
        }
        return false;
    }));
    // While it records, a load elsewhere leaves its journal alone.
    EXPECT_EQ(loaded(sessionStore()).segments.size(), 1);
    QFile part(report + QStringLiteral(".part"));
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write((viewModel.activeSessionDirectory().value() + QLatin1Char('\n') + workFolder()).toUtf8());
    part.close();
    ASSERT_TRUE(QFile::rename(part.fileName(), report));
    ::raise(SIGKILL);
}

TEST_F(LiveCaptureTest, aKillAfterASegmentIsShownLosesNeitherItsRecordNorTheAudioCapturedAfterIt)
{
    const QString report = home.root() + QStringLiteral("/crash-report");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kCrashReportVariable), report);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
        { QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral(
                "--gtest_filter=LiveCaptureTest.DISABLED_recordsUntilASecondSegmentIsShownAndIsKilled") });
    ASSERT_TRUE(child.waitForFinished(120'000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << output.toStdString();
    QFile written(report);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << output.toStdString();
    const QStringList paths = QString::fromUtf8(written.readAll()).split(QLatin1Char('\n'));
    ASSERT_EQ(paths.size(), 2);
    const QString sessionDirectory = paths[0];
    const QString childWorkFolder = paths[1];
    const QString sessionPrefix
        = LongSessionSegmentWriter::kSegmentPrefix + QFileInfo(sessionDirectory).fileName();
    ASSERT_FALSE(QDir(childWorkFolder).entryList({ sessionPrefix + QStringLiteral("*.wav") }).isEmpty());

    // The next load repairs: both shown segments are stored, and the audio
    // captured after them is attached to the session with its header mended.
    const Store store = storeAt(sessionDirectory);
    const Manifest manifest = loaded(store);
    ASSERT_EQ(manifest.segments.size(), 3);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(manifest.segments[i].index, i);
        EXPECT_EQ(manifest.segments[i].status, LongSessionSegmentStatus::completed);
        EXPECT_EQ(manifest.segments[i].text, QStringLiteral("part%1").arg(i));
    }
    const Record& attached = manifest.segments[2];
    EXPECT_EQ(attached.index, 2);
    EXPECT_EQ(attached.status, LongSessionSegmentStatus::failed);
    EXPECT_EQ(attached.error, LongSessionTranscriptStore::kInterruptedSegmentError);
    ASSERT_TRUE(attached.audioPath);
    EXPECT_TRUE(attached.audioPath->startsWith(sessionDirectory));
    const std::optional<double> seconds
        = LongSessionSegmentSpeechGate::wavDurationSeconds(*attached.audioPath);
    ASSERT_TRUE(seconds);
    EXPECT_GE(*seconds, 2.0);
    // Kept like the audio of any failed segment, at the recognisers' input format.
    auto reader = WavFileReader::open(*attached.audioPath);
    ASSERT_TRUE(reader);
    EXPECT_EQ((*reader)->processingFormat(), AudioFormat::int16(16000, 1));
    EXPECT_TRUE(LongSessionTranscriptStore::hasRetainedRecoveryAudio(manifest, files));
    EXPECT_TRUE(loaded(store).segments == manifest.segments);

    // Nothing of the session stays in the work folder, and the journal is gone.
    EXPECT_TRUE(QDir(childWorkFolder).entryList({ sessionPrefix + QStringLiteral("*") }).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(store.segmentJournalURL()));
}

// The records of the recording's journal, as they are on disk now.
QList<qint64> journaledIndexes(const QString& journalPath)
{
    QFile file(journalPath);
    QList<qint64> indexes;
    if (!file.open(QIODevice::ReadOnly))
        return indexes;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.contains(QStringLiteral("segment")))
            indexes.append(
                entry.value(QStringLiteral("segment")).toObject().value(QStringLiteral("index")).toInteger());
    }
    return indexes;
}

// The recording's journal is opened (an earlier crash's repair included) on
// the store's writer, and the microphone starts only once it is open: while
// the writer is held the start waits with the main thread turning, and
// neither the journal nor the microphone is there yet.
TEST_F(LiveCaptureTest, theJournalIsOpenedOnTheStoresWriterBeforeTheMicrophoneStarts)
{
    holdsTheNextJournal = true;
    QCoro::Task<> starting = coordinator->startLive(std::nullopt, std::nullopt, LongSessionAudioSource::microphone);
    ASSERT_TRUE(waitUntil([&] { return journalHold.has_value(); }));
    StoreWriterHold& hold = *journalHold;
    EXPECT_TRUE(hold.mainThreadTurnsWhileHeld()) << "the main thread turned only once the hold gave up";
    ASSERT_TRUE(viewModel.activeSessionDirectory());
    const Store store = sessionStore();
    EXPECT_FALSE(QFileInfo::exists(store.segmentJournalURL()));
    EXPECT_FALSE(probe.hasSegmentJournal());
    EXPECT_EQ(microphone.startCount(), 0);

    EXPECT_TRUE(hold.release());
    ASSERT_TRUE(waitUntil([&] { return microphone.isRunning(); }));
    ASSERT_TRUE(waitUntil([&] {
        microphone.speak(1);
        clock.advance(20ms);
        return probe.captureSupervision() != nullptr;
    }));
    QCoro::waitFor(std::move(starting));
    EXPECT_TRUE(QFileInfo::exists(store.segmentJournalURL()));
    EXPECT_TRUE(probe.hasSegmentJournal());
    QCoro::waitFor(coordinator->stopLive());
}

// A stop while the journal is still being opened: the journal opened for
// nothing is closed on the writer behind its opening, the microphone never
// starts, and the empty session is put away without a journal left behind.
TEST_F(LiveCaptureTest, aStopWhileTheJournalOpensClosesItAndPutsTheEmptySessionAway)
{
    holdsTheNextJournal = true;
    QCoro::Task<> starting = coordinator->startLive(std::nullopt, std::nullopt, LongSessionAudioSource::microphone);
    ASSERT_TRUE(waitUntil([&] { return journalHold.has_value(); }));
    StoreWriterHold& hold = *journalHold;
    ASSERT_TRUE(hold.mainThreadTurnsWhileHeld());
    ASSERT_TRUE(viewModel.activeSessionDirectory());
    const Store store = sessionStore();
    QCoro::Task<> stopping = coordinator->stopLive();
    EXPECT_TRUE(hold.release());
    QCoro::waitFor(std::move(stopping));
    QCoro::waitFor(std::move(starting));
    probe.storeWriter().drain();

    EXPECT_EQ(microphone.startCount(), 0);
    EXPECT_FALSE(probe.hasSegmentJournal());
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::idle) << viewModel.errorMessage().value_or(QString()).toStdString();
    EXPECT_FALSE(viewModel.activeSessionDirectory());
    EXPECT_FALSE(QFileInfo::exists(store.segmentJournalURL()));
    EXPECT_FALSE(QFileInfo::exists(store.directory())) << "the empty session's folder is put away";
}

// A pause and a resume while the first capture's journal is still being
// opened: the resumed capture's opening waits for that one to settle, so
// the capture that records holds the session's journal and journals into it.
TEST_F(LiveCaptureTest, aCaptureResumedWhileTheFirstJournalOpensRecordsIntoTheJournal)
{
    holdsTheNextJournal = true;
    QCoro::Task<> starting = coordinator->startLive(std::nullopt, std::nullopt, LongSessionAudioSource::microphone);
    ASSERT_TRUE(waitUntil([&] { return journalHold.has_value(); }));
    std::optional<StoreWriterHold>& hold = journalHold;
    ASSERT_TRUE(hold->mainThreadTurnsWhileHeld());
    QCoro::Task<> pausing = coordinator->pauseLive();
    ASSERT_TRUE(waitUntil([&] { return viewModel.phase() == LongSessionPhase::paused; }));
    QCoro::Task<> resuming = coordinator->resumeLive();
    ASSERT_TRUE(hold->mainThreadTurnsWhileHeld());
    EXPECT_TRUE(hold->release());
    hold.reset();
    QCoro::waitFor(std::move(starting));
    QCoro::waitFor(std::move(pausing));
    ASSERT_TRUE(waitUntil([&] {
        microphone.speak(1);
        clock.advance(20ms);
        return probe.captureSupervision() != nullptr;
    }));
    QCoro::waitFor(std::move(resuming));
    EXPECT_EQ(microphone.startCount(), 1) << "only the resumed capture started the microphone";

    const Store store = sessionStore();
    EXPECT_TRUE(probe.hasSegmentJournal());
    const QString prefix
        = LongSessionSegmentWriter::kSegmentPrefix + QFileInfo(store.directory()).fileName() + QLatin1Char('-');
    EXPECT_FALSE(store.openSegmentJournal(workFolder(), prefix)) << "the recording holds its journal's lock";
    speakFor(12);
    ASSERT_TRUE(waitUntil([&] { return viewModel.completedSegmentCount() >= 1; }));
    EXPECT_TRUE(journaledIndexes(store.segmentJournalURL()).contains(0));
    QCoro::waitFor(coordinator->stopLive());
    EXPECT_EQ(viewModel.phase(), LongSessionPhase::completed);
}

// Speech that came while the start still waited for the journal is not
// heard: the microphone starts on silence and is restarted once. Speech
// after that restart proves it, and a recording the engine heard nothing in
// is put away at the stop; a microphone that stays silent fails the start.
TEST_F(LiveCaptureTest, aMicrophoneThatRecoversOnceRecordsAndOneThatStaysSilentFailsTheStart)
{
    const struct {
        const char* name;
        bool speaksAfterTheRestart;
        LongSessionPhase endsAs;
    } cases[] = {
        { "recovers once", true, LongSessionPhase::idle },
        { "stays silent", false, LongSessionPhase::failed },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outcomeFor = [](int) { return Outcome::empty(EmptyReason::engineEmpty(false, 0.0f)); };
        recognised.clear();
        const int startsBefore = microphone.startCount();

        holdsTheNextJournal = true;
        QCoro::Task<> starting
            = coordinator->startLive(std::nullopt, std::nullopt, LongSessionAudioSource::microphone);
        ASSERT_TRUE(waitUntil([&] { return journalHold.has_value(); }));
        std::optional<StoreWriterHold>& hold = journalHold;
        ASSERT_TRUE(hold->mainThreadTurnsWhileHeld());
        ASSERT_TRUE(viewModel.activeSessionDirectory());
        const QString directory = viewModel.activeSessionDirectory().value();
        microphone.speak(10);
        EXPECT_TRUE(hold->release());
        hold.reset();
        ASSERT_TRUE(waitUntil([&] {
            clock.advance(20ms);
            return microphone.startCount() >= startsBefore + 2 || starting.isReady();
        }));
        if (c.speaksAfterTheRestart) {
            ASSERT_TRUE(waitUntil([&] {
                microphone.speak(1);
                clock.advance(20ms);
                return probe.captureSupervision() != nullptr;
            }));
            QCoro::waitFor(std::move(starting));
            EXPECT_EQ(viewModel.phase(), LongSessionPhase::recording);
            speakFor(12);
            ASSERT_TRUE(waitUntil([&] { return !recognised.empty(); }));
            QCoro::waitFor(coordinator->stopLive());
            EXPECT_EQ(viewModel.errorMessage(), std::nullopt)
                << viewModel.errorMessage().value_or(QString()).toStdString();
            EXPECT_FALSE(viewModel.activeSessionDirectory());
            EXPECT_FALSE(QFileInfo::exists(directory)) << "the empty session is put away";
            EXPECT_FALSE(probe.hasSegmentJournal());
        } else {
            ASSERT_TRUE(waitUntil([&] {
                clock.advance(20ms);
                return starting.isReady();
            }));
            QCoro::waitFor(std::move(starting));
            EXPECT_TRUE(viewModel.errorMessage().value_or(QString()).contains(
                StartFailureCategories::userMessage(StartFailureCategory::unknownHardware, AppLanguage::en)));
        }
        EXPECT_EQ(viewModel.phase(), c.endsAs);
    }
}

// A shown segment survives a kill only if its record is in the journal by
// then. Here the store's thread is busy with another session's write when
// the second segment is recognised, until the main thread has turned once:
// its text still reaches the screen only with its record on disk.
TEST_F(LiveCaptureTest, aSegmentReachesTheScreenOnlyOnceItsRecordIsInTheJournal)
{
    std::vector<std::pair<int, QList<qint64>>> journaledWhenShown;
    QObject::connect(
        &viewModel.screen(), &LongSessionViewModel::transcriptChanged, [&](const LongSessionTranscriptChange& change) {
            if (!change.appendedText.isEmpty())
                journaledWhenShown.push_back({ viewModel.completedSegmentCount(),
                    journaledIndexes(sessionStore().segmentJournalURL()) });
        });
    Store::Environment heldEnvironment = environment;
    std::atomic<bool> holding = true;
    std::atomic<bool> releasedInTime = true;
    std::binary_semaphore release(0);
    heldEnvironment.faultHook = [&](AtomicWriteStep) {
        if (holding.exchange(false)) {
            QTimer::singleShot(0, QCoreApplication::instance(), [&] { release.release(); });
            releasedInTime = release.try_acquire_for(20s);
        }
        return 0;
    };
    const Store other(createdStore().directory(), heldEnvironment);
    std::optional<QCoro::Task<Result<LongSessionStoreWriter::StoredSegments>>> heldWrite;
    outcomeFor = [&](int index) {
        if (index == 1)
            heldWrite.emplace(probe.storeWriter().upsertSegments(
                { other, { segment(0, QStringLiteral("x")) }, std::nullopt, {} }));
        return Outcome::text(QStringLiteral("part%1").arg(index));
    };
    startRecording();
    // The clock stands still: the second record waits for the next batch.
    for (int second = 0; second < 17; ++second) {
        microphone.speak(10);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitUntil([&] { return viewModel.completedSegmentCount() >= 2; }));
    ASSERT_TRUE(heldWrite);
    EXPECT_TRUE(QCoro::waitFor(std::move(*heldWrite)));
    EXPECT_TRUE(releasedInTime);
    EXPECT_EQ(probe.pendingSegmentCount(), 1);

    ASSERT_GE(journaledWhenShown.size(), 2u);
    for (const auto& [shown, journaled] : journaledWhenShown) {
        SCOPED_TRACE(shown);
        for (int index = 0; index < shown; ++index)
            EXPECT_TRUE(journaled.contains(index)) << index;
    }
    QCoro::waitFor(coordinator->stopLive());
}

TEST_F(LiveCaptureTest, aSegmentFileWithoutAudioIsRemovedAndAFinishedSessionLeavesNoJournal)
{
    startRecording();
    speakFor(12);
    const Store store = sessionStore();
    EXPECT_TRUE(QFileInfo::exists(store.segmentJournalURL()));
    QCoro::waitFor(coordinator->stopLive());
    EXPECT_FALSE(QFileInfo::exists(store.segmentJournalURL()));

    // A crash right after a segment file was opened leaves only its header.
    const QString prefix = LongSessionSegmentWriter::kSegmentPrefix + QFileInfo(store.directory()).fileName();
    const QString empty = workFolder() + QLatin1Char('/') + prefix + QStringLiteral("-x.wav");
    {
        QFile file(empty);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(silentWav16k(0));
    }
    {
        auto journal = store.openSegmentJournal(workFolder(), prefix + QLatin1Char('-'));
        ASSERT_TRUE(journal);
    }
    const Manifest before = loaded(store);
    EXPECT_FALSE(QFileInfo::exists(empty));
    EXPECT_FALSE(QFileInfo::exists(store.segmentJournalURL()));
    EXPECT_TRUE(std::none_of(before.segments.begin(), before.segments.end(),
        [](const Record& r) { return r.error == LongSessionTranscriptStore::kInterruptedSegmentError; }));
}

// Records arrive at the seconds given; a write failure is armed for some.
TEST_F(LiveCaptureTest, recordsAreWrittenAtOnceThenInBatchesAndAFailedFlushKeepsTheBatchAndItsFiles)
{
    const Store store = createdStore();
    probe.setTranscriptStore(store);
    auto wav = [&](int index) {
        const QString path = workFolder() + QStringLiteral("/velmora-long-%1.wav").arg(index);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(silentWav16k(160));
        return path;
    };
    auto record = [this](int index) {
        Record r;
        r.queuedAt = clock.wallNow();
        r.index = index;
        r.status = LongSessionSegmentStatus::completed;
        r.text = QStringLiteral("t%1").arg(index);
        return r;
    };
    struct Step {
        int atSecond;
        bool writeFails;
        bool attempted;
        qsizetype storedAfter;
        qsizetype pendingAfter;
    };
    const std::vector<Step> steps = {
        { 0, false, true, 1, 0 }, // the first record of a session goes at once
        { 2, false, false, 1, 1 }, // two seconds later it waits
        { 8, true, true, 1, 2 }, // the store refuses: the batch stays
        { 9, false, true, 4, 0 }, // the very next record tries again and writes all
    };
    std::vector<QString> files;
    int second = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        clock.advance(std::chrono::seconds(steps[i].atSecond - second));
        second = steps[i].atSecond;
        if (steps[i].writeFails)
            environment.faultHook = [](AtomicWriteStep) { return EIO; };
        files.push_back(wav(int(i)));
        EXPECT_EQ(probe.persistLiveSegmentThrottled(record(int(i)), store, files.back()), steps[i].attempted);
        environment.faultHook = nullptr;
        EXPECT_EQ(loaded(store).segments.size(), steps[i].storedAfter);
        EXPECT_EQ(probe.pendingSegmentCount(), steps[i].pendingAfter);
        // A segment file goes only with its stored record.
        for (size_t f = 0; f < files.size(); ++f)
            EXPECT_EQ(QFileInfo::exists(files[f]), qsizetype(f) >= steps[i].storedAfter) << f;
    }
}

TEST_F(LiveCaptureTest, aFlushWithoutItsStoreWritesNothingAndKeepsTheRecords)
{
    Record r;
    r.status = LongSessionSegmentStatus::completed;
    r.queuedAt = clock.wallNow();
    probe.setPendingSegments({ r }, std::nullopt);
    QCoro::waitFor(probe.segments().flushLiveSegmentPersists());
    EXPECT_EQ(probe.pendingSegmentCount(), 1);
}

TEST_F(LiveCaptureTest, aDeliveryOfAReplacedSessionQueuesNothingWhileAnOldCaptureOfTheSameSessionStillCounts)
{
    const Store store = createdStore();
    const QString path = workFolder() + QStringLiteral("/velmora-long-x.wav");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(silentWav16k(1600));
    file.close();
    outcomeFor = [](int) { return Outcome::empty(EmptyReason::engineEmpty(false, 0.0f)); };

    struct Case {
        const char* name;
        std::function<void()> replace;
        bool queued;
    };
    const std::vector<Case> cases = {
        { "new generation", [&] { probe.renewSessionGeneration(); }, false },
        { "other directory", [&] { probe.setTranscriptStore(createdStore()); }, false },
        // A later capture of the same session: the capture identity changed.
        { "same session, newer capture", [&] { probe.lifecycle().begin(); }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        probe.setTranscriptStore(store);
        const QUuid generation = probe.sessionGeneration();
        probe.setNextSegmentIndex(4);
        test::owners(viewModel).transcript().segmentsWaiting(0);
        recognised.clear();
        const auto delivery = probe.makeLiveSegmentDelivery(generation, store, {}, 1000, QUuid::createUuid());
        c.replace();
        delivery(path);
        EXPECT_EQ(probe.nextSegmentIndex(), c.queued ? 5 : 4);
        EXPECT_EQ(viewModel.queueDepth(), c.queued ? 1 : 0);
        if (const auto tail = probe.transcriptionTail())
            QCoro::waitFor([](TaskHandle task) -> QCoro::Task<> { co_await task.finished(); }(*tail));
        EXPECT_EQ(recognised.size(), c.queued ? 1u : 0u);
    }
}

} // namespace
} // namespace velmora::test

namespace velmora::test {
namespace {

const char* const kFullDataFolderVariable = "VELMORA_LIVE_FULL_DATA_FOLDER";

// A live session whose data folder fills while it records, twice: once
// freed while still recording, once only after the stop. `fill` and `free`
// make the session's store run out of room and have it again.
class FullDataFolderTest : public LiveCaptureTest {
protected:
    // Words on screen ("partN") that no stored segment holds, or that the
    // stored transcript lacks.
    QStringList shownButNotStored() const
    {
        const Manifest manifest = loaded(sessionStore());
        QStringList stored;
        for (const Record& record : manifest.segments) {
            if (record.status == LongSessionSegmentStatus::completed)
                stored << record.publishedText();
        }
        QFile raw(LongSessionTranscriptStore::preferredRawURL(sessionStore().directory()));
        const QString rawText = raw.open(QIODevice::ReadOnly) ? QString::fromUtf8(raw.readAll()) : QString();
        QStringList missing;
        for (const QString& word : viewModel.rawText().split(u' ', Qt::SkipEmptyParts)) {
            if (!stored.contains(word) || !rawText.contains(word))
                missing << word;
        }
        return missing;
    }

    bool showsDiskFull() const
    {
        const QString prefix = LongSessionL10n::errTranscriptDiskFull(AppLanguage::en, 0, 0)
                                   .section(QStringLiteral(" needs"), 0, 0);
        return viewModel.errorMessage().value_or(QString()).startsWith(prefix);
    }

    void recordThroughAFullDataFolder(const std::function<void()>& fill, const std::function<void()>& free)
    {
        startRecording();
        speakFor(10);
        ASSERT_TRUE(
            waitUntil([&] { return probe.pendingSegmentCount() == 0 && !viewModel.rawText().isEmpty(); }));
        EXPECT_EQ(viewModel.errorMessage(), std::nullopt);

        // Full while recording: the screen says so at once, in the
        // interface language, and keeps recording and showing.
        fill();
        speakFor(20);
        ASSERT_TRUE(waitUntil([&] { return showsDiskFull() && !shownButNotStored().isEmpty(); }))
            << viewModel.errorMessage().value_or(QString()).toStdString();
        EXPECT_EQ(viewModel.phase(), LongSessionPhase::recording);
        EXPECT_GT(probe.pendingSegmentCount(), 0);

        // Room again: the next segment's write takes every waiting record
        // along, and the message goes. (A record after it may wait for the
        // next batch; the flush writes it.)
        free();
        speakFor(20);
        ASSERT_TRUE(waitUntil([&] { return !showsDiskFull() && viewModel.queueDepth() == 0; }));
        EXPECT_EQ(viewModel.errorMessage(), std::nullopt);
        // A segment the speech closed that is still on its way from the
        // writer is no record yet: it is taken and recognised first.
        ASSERT_TRUE(probe.segmentWriter());
        QCoro::waitFor(probe.segmentWriter()->waitForDeliveries());
        ASSERT_TRUE(waitUntil([&] { return viewModel.queueDepth() == 0; }));
        QCoro::waitFor(probe.segments().flushLiveSegmentPersists());
        EXPECT_EQ(probe.pendingSegmentCount(), 0);
        EXPECT_EQ(shownButNotStored(), QStringList());

        // Full at the stop: neither the last records nor the close can be
        // written. The session is shown as not complete, can be taken up
        // again, and says why.
        fill();
        speakFor(20);
        ASSERT_TRUE(waitUntil([&] { return showsDiskFull(); }));
        QCoro::waitFor(coordinator->stopLive());
        EXPECT_EQ(viewModel.phase(), LongSessionPhase::incomplete);
        EXPECT_TRUE(showsDiskFull()) << viewModel.errorMessage().value_or(QString()).toStdString();
        EXPECT_EQ(viewModel.resumableSessionDirectory(), sessionStore().directory());
        EXPECT_FALSE(shownButNotStored().isEmpty());
        const QString shown = viewModel.rawText();

        // Room again: the waiting records and the close are written, and
        // the session is complete with what the screen showed.
        free();
        ASSERT_TRUE(waitUntil([&] {
            clock.advance(1s);
            return viewModel.phase() == LongSessionPhase::completed;
        })) << viewModel.errorMessage().value_or(QString()).toStdString();
        EXPECT_EQ(viewModel.errorMessage(), std::nullopt);
        EXPECT_EQ(viewModel.resumableSessionDirectory(), std::nullopt);
        EXPECT_EQ(viewModel.rawText(), shown);
        EXPECT_EQ(shownButNotStored(), QStringList());
        const Manifest manifest = loaded(sessionStore());
        EXPECT_TRUE(manifest.terminal);
        EXPECT_EQ(manifest.transcriptionStatus, QStringLiteral("complete"));
    }
};

// The store's writes fail for lack of room as a full file system fails them.
TEST_F(FullDataFolderTest, aDataFolderWithoutRoomIsToldWhileRecordingAndLosesNothingOnceThereIsRoom)
{
    std::atomic<bool> full { false };
    environment.faultHook = [&full](AtomicWriteStep) { return full.load() ? ENOSPC : 0; };
    recordThroughAFullDataFolder([&] { full = true; }, [&] { full = false; });
    environment.faultHook = nullptr;
}

// The child's side of the run on a real small file system: its data folder
// is a 16 MB tmpfs in a mount namespace of its own, filled by a file of the
// test's.
TEST_F(FullDataFolderTest, SmallDiskChildRecords)
{
    if (!qEnvironmentVariableIsSet(kFullDataFolderVariable))
        GTEST_SKIP() << "runs only as the child of the small-disk live test";
    const QString data = QFileInfo(base()).path();
    ASSERT_TRUE(QDir().mkpath(data));
    QProcess mount;
    mount.start(QStringLiteral("mount"),
        { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=16m"),
            QStringLiteral("tmpfs"), data });
    if (!mount.waitForFinished(30000) || mount.exitCode() != 0) {
        std::cout << "NO-MOUNT " << mount.readAllStandardError().trimmed().toStdString() << std::endl;
        GTEST_SKIP();
    }
    ASSERT_TRUE(QDir().mkpath(base()));
    const QByteArray filler = QFile::encodeName(data + QStringLiteral("/filler"));
    const auto fill = [&] {
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ASSERT_GE(fd, 0);
        const QByteArray chunk(64 * 1024, 'x');
        for (qsizetype size = chunk.size(); size > 0; size /= 4) {
            while (::write(fd, chunk.constData(), size_t(size)) == ssize_t(size)) { }
        }
        ::close(fd);
    };
    const auto free = [&] { ASSERT_EQ(::unlink(filler.constData()), 0); };
    recordThroughAFullDataFolder(fill, free);
    std::cout << "SMALL-DISK-DONE" << std::endl;
}

TEST_F(FullDataFolderTest, aFullDataFolderOnARealSmallFileSystemIsToldAndLosesNothing)
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        GTEST_SKIP() << "needs root and unshare(1) to mount a private 16 MB tmpfs";
    QProcess child;
    QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
    childEnvironment.insert(QString::fromLatin1(kFullDataFolderVariable), QStringLiteral("1"));
    child.setProcessEnvironment(childEnvironment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
        { QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
            QCoreApplication::applicationFilePath(),
            QStringLiteral("--gtest_filter=FullDataFolderTest.SmallDiskChildRecords") });
    ASSERT_TRUE(child.waitForFinished(300000));
    const QByteArray said = child.readAll();
    if (said.contains("NO-MOUNT") || (child.exitCode() != 0 && said.contains("unshare:")))
        GTEST_SKIP() << "no private tmpfs could be mounted here: " << said.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains("SMALL-DISK-DONE")) << said.toStdString();
}

} // namespace
} // namespace velmora::test
