// What imports and recordings leave when they are cut short. The start-up
// housekeeping removes private copies and import folders that never got a
// slice recognised, keeps (listed, resumable, without stray slices) those
// that hold their copy of the source, and closes a live recording with its
// duration and status; a child killed while it prepares an import
// leaves nothing the next start cannot tidy. A full disk at each write of
// the preparation, the slice writes, the store and a kept segment's audio
// says so, with the space needed, and keeps what was written consistent; one run fills a real small
// file system. A session whose manifest was cut in half opens as its
// transcript and says it could not be read.

#include "FileImportTestSupport.h"

#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportPreparation.h"
#include "VelmoraTrovik/longsession/LongSessionInterruptedImportSweep.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionKeptSegmentAudio.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "support/LogCapture.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/LongSessionPhaseDrive.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <csignal>
#include <iostream>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Store = LongSessionTranscriptStore;
using Sweep = LongSessionInterruptedImportSweep;

const char* const kCrashBaseVariable = "VELMORA_IMPORT_CRASH_BASE";
const char* const kCrashSourceVariable = "VELMORA_IMPORT_CRASH_SOURCE";
const char* const kCrashWorkVariable = "VELMORA_IMPORT_CRASH_WORK";
const char* const kSmallDiskVariable = "VELMORA_IMPORT_SMALL_DISK";

class InterruptedImportTest : public FileImportTest {
protected:
    // An import's folder as a crash leaves it: the manifest at "running".
    Store runningImport()
    {
        Store store = storeAt(newSessionDirectory());
        EXPECT_TRUE(store.create(utc(2026, 1, 2, 3), QStringLiteral("Work"), std::nullopt));
        EXPECT_TRUE(store.updateManifest([](Store::Manifest& manifest) -> Result<Store::ManifestChange> {
            manifest.transcriptionStatus = QStringLiteral("running");
            return Store::ManifestChange::write;
        }));
        return store;
    }

    Sweep sweep(std::optional<QString> kept = std::nullopt)
    {
        return LongSessionInterruptedImportSweep::sweep(workFolder(), base(), environment, kept);
    }

    // Every file below a folder, relative to it.
    static QStringList filesBelow(const QString& folder)
    {
        QStringList found;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(QDir(folder).relativeFilePath(it.next()));
        found.sort();
        return found;
    }

    // What the history lists: every session folder and the resumable ones.
    Store::HistoryPage listed() const
    {
        return Store::historyPage(Store::historySessionDirectories(base(), environment), 0, 100, environment);
    }

    // After the housekeeping: no copy in the work folder, and every session
    // folder left is listed, resumable, holds its source and nothing a
    // crash was writing.
    void expectNothingUnlisted()
    {
        for (const QString& name : entries(workFolder()))
            EXPECT_FALSE(name.contains(QStringLiteral("velmora-import-"))) << name.toStdString();
        const Store::HistoryPage page = listed();
        for (const QString& name : entries(base())) {
            SCOPED_TRACE(name.toStdString());
            const QString directory = base() + u'/' + name;
            EXPECT_TRUE(page.recoverable.contains(directory));
            EXPECT_TRUE(Store::findSourceAudioURL(directory));
            for (const QString& file : filesBelow(directory)) {
                EXPECT_FALSE(AtomicFile::isStagingName(QFileInfo(file).fileName())) << file.toStdString();
                EXPECT_FALSE(file.startsWith(QStringLiteral("segments/"))) << file.toStdString();
            }
        }
    }
};

TEST_F(InterruptedImportTest, theHousekeepingRemovesWhatNeverGotASliceAndKeepsWhatCanResume)
{
    const QString uuid = UuidText::format(QUuid::createUuid());
    const QString copy = workFolder() + QStringLiteral("/velmora-import-") + uuid + QStringLiteral(".mp3");
    const QString copyStaging = workFolder() + u'/'
        + AtomicFile::randomStagingName(QStringLiteral("velmora-import-") + uuid + QStringLiteral(".m4a"));
    const QString liveWork = workFolder() + QStringLiteral("/velmora-long-0001.wav");
    for (const QString& path : { copy, copyStaging, liveWork })
        writeBytes(path, "audio");

    // No source copy: nothing to resume from.
    const Store bare = runningImport();
    writeBytes(bare.directory() + QStringLiteral("/segments/slice_000_0_600.wav"), "slice");
    writeBytes(
        bare.directory() + u'/' + AtomicFile::randomStagingName(QStringLiteral("source_audio.mp3")), "so");
    // Its copy of the source, slices no record names and a slice a crash
    // was writing.
    const Store resumable = runningImport();
    writeBytes(resumable.directory() + QStringLiteral("/source_audio.mp3"), "source");
    writeBytes(resumable.directory() + QStringLiteral("/segments/slice_000_0_600.wav"), "slice");
    writeBytes(resumable.directory() + u'/' + QStringLiteral("segments/")
            + AtomicFile::randomStagingName(QStringLiteral("slice_001_600_1200.wav")),
        "half");
    // A live recording a crash left open, one segment recognised and the
    // one it cut off kept with its audio.
    const Store live = createdStore();
    Store::SegmentRecord heard;
    heard.index = 0;
    heard.status = LongSessionSegmentStatus::completed;
    heard.text = QStringLiteral("heard");
    heard.queuedAt = utc(2026, 1, 2, 3, 0, 5);
    heard.completedAt = utc(2026, 1, 2, 3, 0, 6);
    Store::SegmentRecord cutOff;
    cutOff.index = 1;
    cutOff.status = LongSessionSegmentStatus::failed;
    cutOff.error = Store::kInterruptedSegmentError;
    cutOff.audioPath = live.directory() + QStringLiteral("/segments/live_00001.wav");
    cutOff.queuedAt = utc(2026, 1, 2, 3, 0, 9);
    writeBytes(*cutOff.audioPath, "kept");
    ASSERT_TRUE(live.upsertSegments({ heard, cutOff }));
    const QDateTime liveUpdated = loaded(live).updatedAt;
    // Left alone: an import with a recognised slice, a finished import, and
    // the import the screen holds.
    const Store recognised = runningImport();
    Store::SegmentRecord done;
    done.index = 0;
    done.status = LongSessionSegmentStatus::completed;
    done.text = QStringLiteral("spoken");
    done.queuedAt = utc(2026, 1, 2, 3);
    ASSERT_TRUE(recognised.upsertSegments({ done }));
    const Store failed = runningImport();
    ASSERT_TRUE(failed.markTerminal(utc(2026, 1, 2, 3), std::nullopt, 0, QStringLiteral("failed")));
    const Store onScreen = runningImport();

    const Sweep swept = sweep(onScreen.directory());

    EXPECT_EQ(swept.copiesRemoved, 2);
    EXPECT_EQ(swept.foldersRemoved, 1);
    EXPECT_EQ(swept.slicesRemoved, 2);
    EXPECT_EQ(swept.resumable, QStringList { resumable.directory() });
    EXPECT_TRUE(swept.closed.isEmpty());
    EXPECT_EQ(entries(workFolder()), QStringList { QStringLiteral("velmora-long-0001.wav") });
    EXPECT_FALSE(QFileInfo::exists(bare.directory()));
    EXPECT_EQ(filesBelow(resumable.directory()),
        (QStringList { QStringLiteral("manifest.json"), QStringLiteral("source_audio.mp3") }));
    for (const Store& untouched : { recognised, failed, onScreen })
        EXPECT_TRUE(QFileInfo::exists(untouched.manifestURL()));
    EXPECT_EQ(swept.liveClosed, QStringList { live.directory() });
    const Store::Manifest closed = loaded(live);
    EXPECT_EQ(closed.transcriptionStatus, QStringLiteral("incomplete"));
    ASSERT_TRUE(closed.durationSeconds);
    EXPECT_EQ(*closed.durationSeconds,
        double(utc(2026, 1, 2, 3).msecsTo(std::max(liveUpdated, utc(2026, 1, 2, 3, 0, 9)))) / 1000.0);
    EXPECT_EQ(closed.segments.size(), 2);
    EXPECT_TRUE(QFileInfo::exists(*cutOff.audioPath));
    // The kept folder is a resumable row of the history.
    EXPECT_TRUE(listed().recoverable.contains(resumable.directory()));

    // A second start finds nothing more to do.
    EXPECT_EQ(sweep(onScreen.directory()), (Sweep { 0, 0, 0, { resumable.directory() }, {}, {} }));
}

TEST_F(InterruptedImportTest, theCoordinatorTidiesAtStartAndLeavesARunningImportAlone)
{
    const Store bare = runningImport();
    QCoro::waitFor(coordinator->tidyInterruptedImports());
    EXPECT_FALSE(QFileInfo::exists(bare.directory()));

    // While a file run holds the screen, its copy and folder are its own.
    const Store busy = runningImport();
    test::drivePhase(viewModel, LongSessionPhase::draining);
    QCoro::waitFor(coordinator->tidyInterruptedImports());
    EXPECT_TRUE(QFileInfo::exists(busy.manifestURL()));
}

// The child's side: prepares the parent's source into a new import folder of
// the parent's base, says where, and stays until it is killed.
TEST_F(InterruptedImportTest, CrashChildPreparesAnImport)
{
    if (!qEnvironmentVariableIsSet(kCrashBaseVariable))
        GTEST_SKIP() << "runs only as the child of the crash test";
    const Store store(
        qEnvironmentVariable(kCrashBaseVariable) + u'/' + UuidText::format(QUuid::createUuid()), environment);
    ASSERT_TRUE(store.create(clock.wallNow(), std::nullopt, std::nullopt));
    std::cout << "SESSION " << store.directory().toStdString() << std::endl;
    const auto prepared
        = LongSessionFileImportPreparation::prepareFileImport(qEnvironmentVariable(kCrashSourceVariable),
            store, qEnvironmentVariable(kCrashWorkVariable), files, CancellationToken());
    std::cout << (prepared ? "PREPARED" : "FAILED") << std::endl;
    waitUntil([] { return false; }, 600000);
}

TEST_F(InterruptedImportTest, anImportKilledWhilePreparedOrAtItsFirstSlicesLeavesNothingUnlisted)
{
    // 25 minutes: three slices, the first written after about 630 s of
    // decoding.
    const QString source = makeEncoded(QStringLiteral("long talk.mp3"), QStringLiteral("mp3"), 25 * 60);
    struct Moment {
        const char* name;
        // When to kill, from the child's session folder.
        std::function<bool(const QString& directory)> reached;
    };
    const auto hasSlice = [](const QString& directory) {
        return !QDir(directory + QStringLiteral("/segments"))
                    .entryList({ QStringLiteral("slice_*.wav") }, QDir::Files)
                    .isEmpty();
    };
    const Moment moments[] = {
        { "as the folder is made",
            [](const QString& directory) {
                return QFileInfo::exists(directory + QStringLiteral("/manifest.json"));
            } },
        { "while the source is copied or sliced, before any slice",
            [](const QString& directory) { return bool(Store::findSourceAudioURL(directory)); } },
        { "at the first slice", hasSlice },
    };
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.name);
        // A copy the old road's crash left in the work folder.
        writeBytes(workFolder() + QStringLiteral("/velmora-import-") + UuidText::format(QUuid::createUuid())
                + QStringLiteral(".mp3"),
            "copy");
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kCrashBaseVariable), base());
        environment.insert(QString::fromLatin1(kCrashSourceVariable), source);
        environment.insert(QString::fromLatin1(kCrashWorkVariable), workFolder());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=InterruptedImportTest.CrashChildPreparesAnImport") });
        ASSERT_TRUE(child.waitForStarted(30000));
        QByteArray said;
        QString directory;
        ASSERT_TRUE(waitUntil(
            [&] {
                said += child.readAllStandardOutput();
                const qsizetype at = said.indexOf("SESSION ");
                const qsizetype end = at < 0 ? -1 : said.indexOf('\n', at);
                if (end > at)
                    directory = QString::fromUtf8(said.mid(at + 8, end - at - 8));
                return (!directory.isEmpty() && moment.reached(directory))
                    || child.state() == QProcess::NotRunning;
            },
            120000));
        ASSERT_EQ(child.state(), QProcess::Running) << said.toStdString();
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(30000));
        ASSERT_FALSE(said.contains("PREPARED")) << "the preparation ended before the kill";

        sweep();
        expectNothingUnlisted();
        // A folder that stays is the one a resume continues.
        if (QFileInfo::exists(directory)) {
            const Store::HistoryPage page = listed();
            EXPECT_TRUE(page.recoverable.contains(directory));
        }
        for (const QString& name : entries(base()))
            ASSERT_TRUE(QDir(base() + u'/' + name).removeRecursively());
    }
}

TEST_F(InterruptedImportTest, aSessionWhoseManifestWasCutInHalfOpensAsItsTranscriptAndSaysItCouldNotBeRead)
{
    const Store store = runningImport();
    Store::SegmentRecord done;
    done.index = 0;
    done.status = LongSessionSegmentStatus::completed;
    done.text = QStringLiteral("the first ten minutes");
    done.queuedAt = utc(2026, 1, 2, 3);
    ASSERT_TRUE(store.upsertSegments({ done }));
    ASSERT_TRUE(store.markTerminal(utc(2026, 1, 2, 4), 600, 0, QStringLiteral("complete")));
    writeBytes(store.directory() + QStringLiteral("/source_audio.mp3"), "source");
    const QByteArray whole = *PosixFile::readFile(store.manifestURL());
    writeBytes(store.manifestURL(), whole.left(whole.size() / 2));
    const QByteArray cut = *PosixFile::readFile(store.manifestURL());

    // The housekeeping leaves it alone; the history shows its row.
    sweep();
    QCoro::waitFor([](TaskHandle load) -> QCoro::Task<> { co_await load.finished(); }(
                                           test::owners(viewModel).history().reloadAsked(base())));
    ASSERT_EQ(viewModel.history().historyItems().size(), 1);
    EXPECT_TRUE(viewModel.history().historyItems().first().manifestUnreadable);
    // Opened as the card opens it: from the record read again.
    const QList<Store::HistoryItem> records
        = QCoro::waitFor(viewModel.history().readListedRecords(viewModel.history().historyItems()));
    ASSERT_EQ(records.size(), 1);
    const Store::HistoryItem row = records.first();
    EXPECT_TRUE(row.manifestUnreadable);

    probe.bindHistoricalSession(probe.prepareHistoricalSession(row));

    const AppLanguage lang = settings->appLanguage();
    EXPECT_EQ(viewModel.sessionTitle(), LongSessionL10n::historySessionUnreadable(lang));
    EXPECT_EQ(viewModel.errorMessage(), LongSessionL10n::historySessionUnreadable(lang));
    EXPECT_TRUE(viewModel.rawText().contains(QStringLiteral("the first ten minutes")))
        << viewModel.rawText().toStdString();
    EXPECT_FALSE(viewModel.rawEditingAllowed());
    EXPECT_EQ(*PosixFile::readFile(store.manifestURL()), cut);
}

// A full disk at one write point, by the store's fault hook: ENOSPC at the
// first written staging file once `armed` says the point is reached.
class DiskFullTest : public InterruptedImportTest {
protected:
    void failWritesWhen(std::function<bool()> armed)
    {
        environment.faultHook = [armed = std::move(armed), this](AtomicWriteStep step) {
            if (step != AtomicWriteStep::stagingWritten || failures > 0 || !armed())
                return 0;
            ++failures;
            return ENOSPC;
        };
    }

    std::optional<QString> sessionWith(const QString& name) const
    {
        for (const QString& session : entries(base())) {
            if (QFileInfo::exists(base() + u'/' + session + u'/' + name))
                return base() + u'/' + session;
        }
        return std::nullopt;
    }

    int failures = 0;
};

TEST_F(DiskFullTest, aFullDiskWhilePreparingAnImportSaysHowMuchSpaceItNeedsAndKeepsNothing)
{
    const QString mp3 = makeEncoded(QStringLiteral("talk.mp3"), QStringLiteral("mp3"), 30);
    // Read without the store, whose load may itself write.
    const auto titled = [this] {
        const std::optional<QString> session = sessionWith(QStringLiteral("manifest.json"));
        if (!session)
            return false;
        const auto bytes = PosixFile::readFile(*session + QStringLiteral("/manifest.json"));
        const auto manifest = bytes ? Store::Manifest::decode(*bytes) : JsonReadResult<Store::Manifest>();
        return manifest && manifest->displayTitle == QStringLiteral("talk");
    };
    const auto sliced = [this] {
        const std::optional<QString> session = sessionWith(QStringLiteral("segments"));
        return session && !QDir(*session + QStringLiteral("/segments")).isEmpty();
    };
    struct Case {
        const char* point;
        std::function<bool()> armed;
    };
    const Case cases[] = {
        { "the session's copy of the source",
            [&] { return titled() && !sessionWith(QStringLiteral("segments")); } },
        { "a slice", [&] { return bool(sessionWith(QStringLiteral("segments"))); } },
        { "the manifest after slicing", sliced },
    };
    // The copy of the source and its length in 16 kHz mono slices.
    const qint64 needed = QFileInfo(mp3).size()
        + qint64(std::ceil(LongSessionFileImportPreparation::audioDurationSeconds(mp3).value_or(0))) * 16000
            * 2;
    const QString neededText = LongSessionL10n::diskSpaceText(needed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        failures = 0;
        failWritesWhen(c.armed);
        LogCapture log;

        transcribe(mp3);
        environment.faultHook = {};

        EXPECT_EQ(failures, 1);
        EXPECT_EQ(viewModel.phase(), LongSessionPhase::failed);
        const QString message = viewModel.errorMessage().value_or(QString());
        const QString expectedStart
            = LongSessionL10n::errImportDiskFull(settings->appLanguage(), needed, 0).section(neededText, 0, 0)
            + neededText;
        EXPECT_TRUE(message.startsWith(expectedStart)) << message.toStdString();
        EXPECT_EQ(log.count(QStringLiteral("disk full")), 1);
        // Nothing half written stays: no session folder, no copy.
        EXPECT_TRUE(entries(base()).isEmpty()) << entries(base()).join(u',').toStdString();
        EXPECT_TRUE(entries(workFolder()).isEmpty());
    }
}

TEST(DiskFullTexts, theDiskFullTextsNameTheSpaceInEachLanguage)
{
    struct Case {
        AppLanguage lang;
        QString import;
        QString transcript;
    };
    const Case cases[] = {
        { AppLanguage::zhCN,
            QStringLiteral(
                "磁盘空间不足：导入这个文件约需 57.6 MB 可用空间，当前可用 40.0 MB。请释放空间后重试。"),
            QStringLiteral(
                "磁盘空间不足：保存转写约需 1.0 MB 可用空间，当前可用 0 bytes。已保存的原文已保留。") },
        { AppLanguage::zhTW,
            QStringLiteral(
                "磁碟空間不足：匯入這個檔案約需 57.6 MB 可用空間，目前可用 40.0 MB。請釋放空間後重試。"),
            QStringLiteral(
                "磁碟空間不足：儲存轉寫約需 1.0 MB 可用空間，目前可用 0 bytes。已儲存的原文已保留。") },
        { AppLanguage::en,
            QStringLiteral(
                "The disk is full: importing this file needs about 57.6 MB of free space, 40.0 MB is "
                "available. Free up space and try again."),
            QStringLiteral(
                "The disk is full: saving the transcript needs about 1.0 MB of free space, 0 bytes is "
                "available. The transcript saved so far is kept.") },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LongSessionL10n::errImportDiskFull(c.lang, 57'600'000, 40'000'000), c.import);
        EXPECT_EQ(LongSessionL10n::errTranscriptDiskFull(c.lang, 1'000'000, 0), c.transcript);
    }
}

TEST_F(DiskFullTest, aSegmentsAudioTheFullDiskCannotKeepLeavesNoHalfFileAndSaysWhy)
{
    const Store store = createdStore();
    const QString segment = makeWav(QStringLiteral("velmora-long-0001.wav"), 2);
    failWritesWhen([] { return true; });
    LogCapture log;

    EXPECT_EQ(store.keepSegmentAudio(segment, 3), std::nullopt);

    EXPECT_EQ(failures, 1);
    EXPECT_EQ(log.count(QStringLiteral("disk full")), 1);
    EXPECT_TRUE(entries(store.directory() + QStringLiteral("/segments")).isEmpty());
    // The work file stays the segment's audio.
    EXPECT_TRUE(QFileInfo::exists(segment));
    environment.faultHook = {};
    EXPECT_EQ(store.keepSegmentAudio(segment, 3), LongSessionKeptSegmentAudio::path(store.directory(), 3));
}

// The child's side of the small-disk run: its data folder is a 4 MB tmpfs
// mounted in a mount namespace of its own.
TEST_F(DiskFullTest, SmallDiskChildImports)
{
    if (!qEnvironmentVariableIsSet(kSmallDiskVariable))
        GTEST_SKIP() << "runs only as the child of the small-disk test";
    const QString data = QFileInfo(base()).path();
    ASSERT_TRUE(QDir().mkpath(data));
    QProcess mount;
    mount.start(QStringLiteral("mount"),
        { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=4m"),
            QStringLiteral("tmpfs"), data });
    if (!mount.waitForFinished(30000) || mount.exitCode() != 0) {
        std::cout << "NO-MOUNT " << mount.readAllStandardError().trimmed().toStdString() << std::endl;
        GTEST_SKIP();
    }
    // Three minutes: its 2.9 MB copy fits, its 5.8 MB of slices do not.
    const QString mp3 = makeEncoded(QStringLiteral("meeting.mp3"), QStringLiteral("mp3"), 180);
    transcribe(mp3);
    const QString message = viewModel.errorMessage().value_or(QString());
    const qint64 needed = QFileInfo(mp3).size()
        + qint64(std::ceil(LongSessionFileImportPreparation::audioDurationSeconds(mp3).value_or(0))) * 16000
            * 2;
    EXPECT_TRUE(message.contains(LongSessionL10n::diskSpaceText(needed))) << message.toStdString();
    EXPECT_NE(message, LongSessionL10n::errReadAudioFile(settings->appLanguage()));
    EXPECT_TRUE(entries(base()).isEmpty()) << entries(base()).join(u',').toStdString();
    std::cout << "SMALL-DISK-DONE" << std::endl;
}

TEST_F(DiskFullTest, anImportOnARealSmallFileSystemSaysTheDiskIsFull)
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        GTEST_SKIP() << "needs root and unshare(1) to mount a private 4 MB tmpfs";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kSmallDiskVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
        { QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
            QCoreApplication::applicationFilePath(),
            QStringLiteral("--gtest_filter=DiskFullTest.SmallDiskChildImports") });
    ASSERT_TRUE(child.waitForFinished(180000));
    const QByteArray said = child.readAll();
    if (said.contains("NO-MOUNT") || (child.exitCode() != 0 && said.contains("unshare:")))
        GTEST_SKIP() << "no private tmpfs could be mounted here: " << said.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains("SMALL-DISK-DONE")) << said.toStdString();
}

} // namespace
} // namespace velmora::test
