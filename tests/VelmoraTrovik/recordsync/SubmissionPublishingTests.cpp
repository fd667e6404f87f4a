#include "VelmoraTrovik/recordsync/SubmitterTestSupport.h"

#include "VelmoraTrovik/records/bridge/DesktopRecordsEntry.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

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

} // namespace
} // namespace velmora::test
