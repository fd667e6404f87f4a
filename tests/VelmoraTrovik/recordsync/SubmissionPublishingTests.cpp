#include "VelmoraTrovik/recordsync/SubmitterTestSupport.h"

#include "VelmoraTrovik/records/bridge/DesktopRecordsEntry.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>
#include <semaphore>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

const char* const kChildSession = "VELMORA_SUBMIT_CHILD_SESSION";
const char* const kChildDefaults = "VELMORA_SUBMIT_CHILD_DEFAULTS";
const char* const kChildJournals = "VELMORA_SUBMIT_CHILD_JOURNALS";
// The parent's home and configuration folders: the test program gives every
// process a private home of its own, and the child must see the parent's
// desktop.
const char* const kChildHome = "VELMORA_SUBMIT_CHILD_HOME";
const char* const kChildConfigHome = "VELMORA_SUBMIT_CHILD_CONFIG_HOME";

QString childVariable(const char* name)
{
    return qEnvironmentVariable(name);
}

// Run as a child of the crash tests: hands the parent's session to a
// submitter whose publication kills the process, so the candidate is in
// the journal and nothing was published.
TEST(SubmissionCrashChild, Run)
{
    const QString sessionDirectory = childVariable(kChildSession);
    if (sessionDirectory.isEmpty())
        GTEST_SKIP() << "runs only as the child of the crash tests";
    qputenv("HOME", childVariable(kChildHome).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", childVariable(kChildConfigHome).toLocal8Bit());
    FakeClock clock { utc(2026, 1, 2, 4) };
    GateFileManager files { [] { return AppLanguage::en; } };
    FakeRecordPresentation presentation;
    const Store::Environment store { clock, files, presentation };
    UserDefaults defaults { childVariable(kChildDefaults), clock };
    FakeCloudDrive drive;
    const CloudDrive driveOperations = drive.operations();
    const Archive::FolderOperationEnvironment records { { defaults, driveOperations }, files, store,
        QFileInfo(sessionDirectory).path(), QString(),
        [](const QString&) -> std::expected<bool, FileError> { return true; }, {} };
    Submitter submitter({ childVariable(kChildJournals), clock, records, std::chrono::seconds(30), {},
        [](const Candidate&) -> Result<void> {
            ::raise(SIGKILL);
            return {};
        } });
    const auto queued
        = submitter.enqueue(submissionContent(sessionDirectory, store, records.roots), Boundary::sourceFinalized, false);
    ASSERT_TRUE(queued && *queued);
    // The publication under way ends the process.
    std::binary_semaphore never { 0 };
    never.acquire();
}

class SubmissionPublishingTest : public SubmitterTest {
protected:
    void killChildDuringPublication()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildSession), session);
        env.insert(QString::fromLatin1(kChildDefaults), home.configHome() + u"/defaults.json"_qs);
        env.insert(QString::fromLatin1(kChildJournals), journalDirectory());
        env.insert(QString::fromLatin1(kChildHome), home.home());
        env.insert(QString::fromLatin1(kChildConfigHome), home.configHome());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.setStandardOutputFile(QProcess::nullDevice());
        child.start(QCoreApplication::applicationFilePath(), { u"--gtest_filter=SubmissionCrashChild.Run"_qs });
        ASSERT_TRUE(child.waitForFinished(120000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
        ASSERT_TRUE(journalObject(session).contains(u"pending")) << "the candidate was durable before publishing";
    }

    QString desktopRoot() const { return *DesktopRecordsEntry::legacyDesktopBaseDirectory(); }
};

TEST_F(SubmissionPublishingTest, AProcessKilledWhilePublishingLeavesTheCandidateForExactlyOneLaterPublication)
{
    killChildDuringPublication();
    for (int run = 0; run < 2; ++run) {
        Submitter& s = make();
        s.resumePendingSubmissions();
        s.waitUntilIdle();
        s.resumePendingSubmissions();
        s.waitUntilIdle();
    }
    EXPECT_EQ(publisher.count(), 1u);
    EXPECT_FALSE(journalObject(session).contains(u"pending"));
}

TEST_F(SubmissionPublishingTest, TheNextProcessWritesTheRecordIntoTheDesktopRootRetryingAfterThirtySeconds)
{
    // No root chosen: the records go to "Velmora Records" on the desktop.
    ASSERT_TRUE(defaults.remove(RecordsSyncConfiguration::localRootKey));
    killChildDuringPublication();
    // The session is being finished again when the next process starts.
    finish(session, kSubmitRaw, false);

    Submitter& s = make(Submitter::Publisher {});
    s.resumePendingSubmissions();
    s.waitUntilIdle();
    EXPECT_TRUE(markdownFiles(desktopRoot()).isEmpty());
    ASSERT_TRUE(journalObject(session).contains(u"pending"));

    finish(session);
    clock.advance(std::chrono::seconds(30));
    s.waitUntilIdle();
    const QStringList written = markdownFiles(desktopRoot());
    ASSERT_EQ(written.size(), 1);
    EXPECT_TRUE(recordText(written.front()).contains(kSubmitRaw));
    const QJsonObject journal = journalObject(session);
    EXPECT_FALSE(journal.contains(u"pending"));
    EXPECT_TRUE(journal.contains(u"lastPublishedHash"));

    s.resumePendingSubmissions();
    s.waitUntilIdle();
    EXPECT_EQ(markdownFiles(desktopRoot()), written);
}

TEST_F(SubmissionPublishingTest, OnlyASuccessfulSharedLibraryPublicationAsksForThePresentationIndex)
{
    const QByteArray account = QByteArrayLiteral("account-1");
    drive.setContainerPath(home.root() + u"/Cloud"_qs);
    drive.setIdentity(account);
    std::mutex mutex;
    QStringList requests;
    const auto make = [&] {
        return &SubmitterTest::make(Submitter::Publisher {}, std::nullopt, {}, [&](const QString& sessions) {
            std::lock_guard guard(mutex);
            requests.append(sessions);
        });
    };
    const auto requested = [&] {
        std::lock_guard guard(mutex);
        return requests;
    };

    // A local record: no request.
    Submitter* s = make();
    ASSERT_TRUE(s->enqueue(content(), Boundary::sourceFinalized, false));
    s->waitUntilIdle();
    ASSERT_EQ(markdownFiles(root()).size(), 1);
    EXPECT_TRUE(requested().isEmpty());

    ASSERT_TRUE(defaults.set(RecordsSyncConfiguration::cloudEnabledKey, true));
    ASSERT_TRUE(defaults.set(RecordsSyncConfiguration::cloudRootKey, root()));
    ASSERT_TRUE(defaults.set(RecordsSyncConfiguration::cloudIdentityKey, account));
    // A failed shared one: none.
    finish(session, kSubmitRaw, false);
    ASSERT_TRUE(s->enqueue(content(u"Shared"_qs), Boundary::sourceFinalized, false));
    s->waitUntilIdle();
    EXPECT_TRUE(requested().isEmpty());

    // A published shared one: one request for the sessions folder.
    finish(session);
    s = make();
    s->resumePendingSubmissions();
    s->waitUntilIdle();
    EXPECT_FALSE(journalObject(session).contains(u"pending"));
    EXPECT_EQ(requested(), QStringList { base() });
}

TEST_F(SubmissionPublishingTest, ADrainThatMeetsANewerSharedCandidateAsksForThePresentationIndexOnceAtItsEnd)
{
    const QByteArray account = QByteArrayLiteral("account-1");
    drive.setContainerPath(home.root() + u"/Cloud"_qs);
    drive.setIdentity(account);
    ASSERT_TRUE(defaults.set(RecordsSyncConfiguration::cloudEnabledKey, true));
    ASSERT_TRUE(defaults.set(RecordsSyncConfiguration::cloudRootKey, root()));
    ASSERT_TRUE(defaults.set(RecordsSyncConfiguration::cloudIdentityKey, account));
    // The first look at the signed-in account, by the first candidate's
    // check, waits until the test has handed over a newer content.
    std::atomic<bool> holdFirst { true };
    std::binary_semaphore entered { 0 };
    std::binary_semaphore proceed { 0 };
    const auto identity = driveOperations.identityData;
    driveOperations.identityData = [&, identity] {
        if (holdFirst.exchange(false)) {
            entered.release();
            proceed.acquire();
        }
        return identity();
    };
    std::mutex mutex;
    QStringList requests;
    Submitter& s = make(Submitter::Publisher {}, std::nullopt, {}, [&](const QString& sessions) {
        std::lock_guard guard(mutex);
        requests.append(sessions);
    });

    ASSERT_TRUE(s.enqueue(content(u"First title"_qs), Boundary::sourceFinalized, false));
    entered.acquire();
    const auto newer = s.enqueue(content(u"Second title"_qs), Boundary::sourceFinalized, false);
    ASSERT_TRUE(newer && *newer);
    proceed.release();
    s.waitUntilIdle();

    const QStringList written = markdownFiles(root());
    ASSERT_EQ(written.size(), 1);
    EXPECT_TRUE(recordText(written.front()).contains(u"Second title"_qs));
    EXPECT_EQ(journalObject(session).value(u"lastPublishedHash").toString(), *Submitter::contentHash((*newer)->content));
    std::lock_guard guard(mutex);
    EXPECT_EQ(requests, QStringList { base() });
}

// The person typed into the transcript the app had published; another
// program saved the record meanwhile. Where the two changed different parts
// both are kept; where both changed the transcript the file keeps the
// outside version, the typed version goes to the conflict recovery folder,
// the candidate is not tried again, and the next edit made from the file's
// version reaches the file.
TEST_F(SubmissionPublishingTest, AnEditThatMeetsAnOutsideSaveIsMergedOrKeptAsideButNeverRetriedForEver)
{
    struct Case {
        const char* name;
        QString outsideEdit;
        QString outsideText;
        bool keptAside;
    };
    const Case cases[] = {
        { "the title changed outside", u"s/^# Weekly sync$/# Renamed outside/"_qs, u"# Renamed outside"_qs, false },
        { "the transcript changed outside", u"s/let us start\\./let us start. An outside paragraph./"_qs,
            u"An outside paragraph."_qs, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(root()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root()));
        QFile::remove(QDir(session).filePath(Archive::stateFileName()));
        QFile::remove(journalFile(session));
        const QString recovery = home.root() + u"/recovery-"_qs + QString::number(int(c.keptAside));
        std::mutex mutex;
        QList<std::pair<QString, bool>> told;
        submitter.reset();
        submitter = std::make_unique<Submitter>(Submitter::Environment { .directory = journalDirectory(),
            .clock = clock,
            .records = *records,
            .retryDelay = std::chrono::seconds(30),
            .outsideEditsMet =
                [&](const QString& directory, bool keptAside) {
                    std::lock_guard guard(mutex);
                    told.append({ directory, keptAside });
                },
            .conflictRecoveryDirectory = recovery });
        Submitter& s = *submitter;
        finish(session);
        ASSERT_TRUE(s.enqueue(content(), Boundary::sourceFinalized, false));
        s.waitUntilIdle();
        const QStringList files = markdownFiles(root());
        ASSERT_EQ(files.size(), 1);
        const QString file = files.front();
        const auto published = Archive::loadState(session);
        ASSERT_TRUE(published && published->contentSHA256);
        const Archive::EditingBaseline baseline { *published->contentSHA256, published->sectionSHA256,
            published->appSectionSHA256 };

        editWithSed(file, c.outsideEdit);
        ASSERT_TRUE(recordText(file).contains(c.outsideText));
        const QString typed = kSubmitRaw + u" Typedword."_qs;
        finish(session, typed);
        Content edit = content();
        edit.rawText = typed;
        edit.sourceRawHash = LongSessionStableSHA256::hexDigest(typed);
        edit.editingBaseline = baseline;
        ASSERT_TRUE(s.enqueue(edit, Boundary::leaveDocument, true));
        s.waitUntilIdle();

        const QString after = recordText(file);
        EXPECT_TRUE(after.contains(c.outsideText));
        EXPECT_EQ(after.contains(u"Typedword."_qs), !c.keptAside);
        EXPECT_FALSE(journalObject(session).contains(u"pending")) << "nothing is left to retry";
        {
            std::lock_guard guard(mutex);
            EXPECT_EQ(told, (QList<std::pair<QString, bool>> { { session, c.keptAside } }));
        }
        QStringList copies;
        QDirIterator it(recovery, { u"*.md"_qs }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            copies.append(recordText(it.next()));
        if (!c.keptAside) {
            EXPECT_TRUE(copies.isEmpty());
            continue;
        }
        EXPECT_TRUE(std::any_of(copies.begin(), copies.end(),
            [](const QString& copy) { return copy.contains(u"Typedword."_qs); }))
            << "the typed version is kept";
        // The window shows the file's version and edits from it.
        const auto snapshot = Archive::loadPresentationSnapshot(session);
        ASSERT_TRUE(snapshot && snapshot->rawText);
        EXPECT_TRUE(snapshot->rawText->contains(c.outsideText));
        EXPECT_FALSE(snapshot->rawText->contains(u"Typedword."_qs));
        clock.advance(std::chrono::seconds(31));
        s.waitUntilIdle();
        EXPECT_EQ(recordText(file), after) << "the refused candidate is not tried again";

        const auto rebased = Archive::loadState(session);
        ASSERT_TRUE(rebased && rebased->contentSHA256);
        const QString later = *snapshot->rawText + u" Laterword."_qs;
        finish(session, later);
        Content next = content();
        next.rawText = later;
        next.sourceRawHash = LongSessionStableSHA256::hexDigest(later);
        next.editingBaseline
            = Archive::EditingBaseline { *rebased->contentSHA256, rebased->sectionSHA256, rebased->appSectionSHA256 };
        ASSERT_TRUE(s.enqueue(next, Boundary::leaveDocument, true));
        s.waitUntilIdle();
        const QString last = recordText(file);
        EXPECT_TRUE(last.contains(c.outsideText));
        EXPECT_TRUE(last.contains(u"Laterword."_qs));
        EXPECT_FALSE(journalObject(session).contains(u"pending"));
    }
}

// The record file refuses the edit's publication in a way only the person can
// settle: its transcript heading was removed outside, so it no longer reads
// as the record (it keeps its bytes, and the session parts from it), or it
// was removed (it is not made again, and the publication is retried). Each
// is told once with the record archive's error, not at every edit or retry;
// put right (the file back, its heading back), the next publication goes
// through and the refusal is said to be over, once.
TEST_F(SubmissionPublishingTest, ARefusalByTheRecordFileIsToldOnceWhileItLasts)
{
    struct Case {
        const char* name;
        bool removed;
        Archive::ArchiveError error;
    };
    const Case cases[] = {
        { "the transcript heading removed outside", false, Archive::ArchiveError::archivedDocumentModified },
        { "the record file removed", true, Archive::ArchiveError::archivedDocumentMissing },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(root()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root()));
        QFile::remove(QDir(session).filePath(Archive::stateFileName()));
        QFile::remove(journalFile(session));
        std::mutex mutex;
        QList<std::pair<QString, Error>> told;
        QStringList ended;
        submitter.reset();
        Submitter::Environment environment { .directory = journalDirectory(),
            .clock = clock,
            .records = *records,
            .retryDelay = std::chrono::seconds(30),
            .conflictRecoveryDirectory = home.root() + u"/recovery"_qs };
        environment.archiveRefused = [&](const QString& directory, const Error& error) {
            std::lock_guard guard(mutex);
            told.append({ directory, error });
        };
        environment.archiveRefusalEnded = [&](const QString& directory) {
            std::lock_guard guard(mutex);
            ended.append(directory);
        };
        submitter = std::make_unique<Submitter>(std::move(environment));
        Submitter& s = *submitter;
        finish(session);
        ASSERT_TRUE(s.enqueue(content(), Boundary::sourceFinalized, false));
        s.waitUntilIdle();
        const QStringList files = markdownFiles(root());
        ASSERT_EQ(files.size(), 1);
        const QString file = files.front();
        const QByteArray before = recordText(file).toUtf8();
        if (c.removed)
            ASSERT_TRUE(QFile::remove(file));
        else
            editWithSed(file, u"s/^## Transcript$/Transcript/"_qs);
        const QString outside = c.removed ? QString() : recordText(file);

        const auto typeAndPublish = [&](const QString& word) {
            const auto published = Archive::loadState(session);
            ASSERT_TRUE(published && published->contentSHA256);
            const QString typed = kSubmitRaw + word;
            finish(session, typed);
            Content edit = content();
            edit.rawText = typed;
            edit.sourceRawHash = LongSessionStableSHA256::hexDigest(typed);
            edit.editingBaseline = Archive::EditingBaseline { *published->contentSHA256, published->sectionSHA256,
                published->appSectionSHA256 };
            ASSERT_TRUE(s.enqueue(edit, Boundary::leaveDocument, true));
            s.waitUntilIdle();
            clock.advance(std::chrono::seconds(31));
            s.waitUntilIdle();
        };
        for (const QString& word : { u" Typedword."_qs, u" Secondword."_qs })
            ASSERT_NO_FATAL_FAILURE(typeAndPublish(word));

        if (c.removed) {
            EXPECT_TRUE(markdownFiles(root()).isEmpty()) << "the removed record is not made again";
            EXPECT_TRUE(journalObject(session).contains(u"pending")) << "the publication is retried";
        } else {
            EXPECT_EQ(recordText(file), outside) << "the file keeps the other editor's bytes";
        }
        {
            std::lock_guard guard(mutex);
            ASSERT_EQ(told.size(), 1);
            EXPECT_EQ(told.front().first, session);
            EXPECT_TRUE(told.front().second.is(c.error));
            EXPECT_TRUE(ended.isEmpty()) << "over before it was put right";
        }

        // Put right by the person: the file put back, or its heading.
        if (c.removed) {
            QFile back(file);
            ASSERT_TRUE(back.open(QIODevice::WriteOnly));
            ASSERT_EQ(back.write(before), before.size());
        } else {
            editWithSed(file, u"s/^Transcript$/## Transcript/"_qs);
        }
        ASSERT_NO_FATAL_FAILURE(typeAndPublish(u" Thirdword."_qs));
        ASSERT_NO_FATAL_FAILURE(typeAndPublish(u" Fourthword."_qs));
        EXPECT_TRUE(recordText(file).contains(u"Fourthword."_qs)) << recordText(file).toStdString();
        std::lock_guard guard(mutex);
        EXPECT_EQ(told.size(), 1) << "told again once put right";
        EXPECT_EQ(ended, QStringList { session });
    }
}

} // namespace
} // namespace velmora::test
