#include "VelmoraTrovik/recordsync/SubmitterTestSupport.h"

#include "VelmoraTrovik/records/bridge/DesktopRecordsEntry.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "support/UnprivilegedRun.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/UniqueFd.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QJsonValue>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <iostream>
#include <atomic>
#include <csignal>
#include <mutex>
#include <optional>
#include <semaphore>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
// Set for the child that mounts a small file system over the records root.
const char* const kSmallRootVariable = "VELMORA_SUBMIT_SMALL_ROOT";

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

// How a file system turns down the write of an edit that the person can put
// right, and how they put it right.
struct FileSystemRefusal {
    // Makes the file system refuse the writes of `file`'s new version; the
    // way back.
    std::function<void(const QString& file)> refuse;
    std::function<void(const QString& file)> restore;
    // The refusal the error names.
    std::function<bool(const Error&)> names;
};

bool namesPosix(const Error& error, int code)
{
    const FileError* file = error.as<FileError>();
    return file && file->asPosix().code == code;
}

class SubmissionPublishingTest : public SubmitterTest {
protected:
    // The record's folder made read-only, or the records root full, while
    // the person goes on editing.
    void expectToldUntilPutRight(const FileSystemRefusal& refusal);
    // The person's edit of the published record, `word` typed at the end of
    // the transcript, handed over as they leave it; its baseline is the
    // record as `published` (none: the session's mapping now) says it was
    // written.
    void publishEdit(const QString& word, std::optional<Archive::ArchiveState> published = std::nullopt)
    {
        const std::optional<Content> edited = published ? typedEdit(word, *published) : typedEdit(word);
        ASSERT_TRUE(edited);
        ASSERT_TRUE(submitter->enqueue(*edited, Boundary::leaveDocument, true));
        submitter->waitUntilIdle();
    }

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

    // What a submitter told of its refusals, from its own thread: each
    // refusal with its session, and the sessions whose refusal ended.
    struct ToldRefusals {
        std::mutex mutex;
        QList<std::pair<QString, Error>> told;
        QStringList ended;
    };
    // A submitter over the fixture's journals, clock and records, retrying
    // after 30 s, that tells its refusals into `refusals`.
    void makeTellingSubmitter(ToldRefusals& refusals, bool keepsConflicts = true)
    {
        submitter.reset();
        Submitter::Environment environment { .directory = journalDirectory(),
            .clock = clock,
            .records = *records,
            .retryDelay = std::chrono::seconds(30) };
        if (keepsConflicts)
            environment.conflictRecoveryDirectory = home.root() + u"/recovery"_qs;
        environment.archiveRefused = [&refusals](const QString& directory, const Error& error) {
            std::lock_guard guard(refusals.mutex);
            refusals.told.append({ directory, error });
        };
        environment.archiveRefusalEnded = [&refusals](const QString& directory) {
            std::lock_guard guard(refusals.mutex);
            refusals.ended.append(directory);
        };
        submitter = std::make_unique<Submitter>(std::move(environment));
    }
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
        ToldRefusals refusals;
        auto& [mutex, told, ended] = refusals;
        makeTellingSubmitter(refusals);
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
            const std::optional<Content> edit = typedEdit(word);
            ASSERT_TRUE(edit);
            ASSERT_TRUE(s.enqueue(*edit, Boundary::leaveDocument, true));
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

// A refusal told is journaled: a submitter started again over the same
// journals tells it once more, and knows it as lasting, until a publication
// goes through; then it is over for good, a later start included.
TEST_F(SubmissionPublishingTest, ARefusalIsToldAgainAfterARestartUntilItEnds)
{
    ToldRefusals first;
    makeTellingSubmitter(first);
    finish(session);
    ASSERT_TRUE(submitter->enqueue(content(), Boundary::sourceFinalized, false));
    submitter->waitUntilIdle();
    const QStringList files = markdownFiles(root());
    ASSERT_EQ(files.size(), 1);
    const QString file = files.front();
    editWithSed(file, u"s/^## Transcript$/Transcript/"_qs);
    const auto publishTyped = [&](const QString& word) {
        const std::optional<Content> edit = typedEdit(word);
        ASSERT_TRUE(edit);
        ASSERT_TRUE(submitter->enqueue(*edit, Boundary::leaveDocument, true));
        submitter->waitUntilIdle();
    };
    ASSERT_NO_FATAL_FAILURE(publishTyped(u" Typedword."_qs));
    ASSERT_EQ(first.told.size(), 1);
    // The kind is journaled by its name.
    EXPECT_EQ(journalObject(session).value(u"refusal").toObject().value(u"archiveError"),
        QJsonValue(u"archivedDocumentModified"_qs));

    const auto restart = [&](ToldRefusals& told) {
        makeTellingSubmitter(told);
        submitter->resumePendingSubmissions();
        submitter->waitUntilIdle();
    };
    ToldRefusals second;
    ASSERT_NO_FATAL_FAILURE(restart(second));
    ASSERT_EQ(second.told.size(), 1) << "not told again after the restart";
    EXPECT_EQ(second.told.front().first, CanonicalPath::standardized(session));
    EXPECT_TRUE(second.told.front().second.is(Archive::ArchiveError::archivedDocumentModified));
    const auto lasting = submitter->lastingRefusal(session);
    ASSERT_TRUE(lasting);
    EXPECT_TRUE(lasting->error.is(Archive::ArchiveError::archivedDocumentModified));
    EXPECT_EQ(submitter->lastingRefusals().size(), 1);
    submitter->resumePendingSubmissions();
    submitter->waitUntilIdle();
    EXPECT_EQ(second.told.size(), 1) << "told at every scan";

    editWithSed(file, u"s/^Transcript$/## Transcript/"_qs);
    ASSERT_NO_FATAL_FAILURE(publishTyped(u" Secondword."_qs));
    EXPECT_TRUE(recordText(file).contains(u"Secondword."_qs)) << recordText(file).toStdString();
    EXPECT_EQ(second.ended, QStringList { session });
    EXPECT_FALSE(journalObject(session).contains(u"refusal"));
    EXPECT_FALSE(submitter->lastingRefusal(session));

    ToldRefusals third;
    ASSERT_NO_FATAL_FAILURE(restart(third));
    EXPECT_TRUE(third.told.isEmpty());
    EXPECT_TRUE(submitter->lastingRefusals().isEmpty());
}

// A journaled refusal that this version does not know (a kind or a domain a
// newer version wrote, a number past an int) is not said after a restart;
// one it knows is, as the kind it was. The kinds are journaled by name; a
// journal of an older version holds the members' numbers as the enums had
// them then, and reads as those kinds.
TEST_F(SubmissionPublishingTest, AJournaledRefusalIsSaidAgainOnlyWhenThisVersionKnowsIt)
{
    using Kind = Archive::ArchiveError;
    using Domain = FileError::Domain;
    struct Case {
        const char* name;
        const char* fields;
        bool said;
        std::optional<Kind> kind = std::nullopt;
        std::optional<Domain> domain = std::nullopt;
    };
    const Case cases[] = {
        { "a modified record", R"("archiveError":"archivedDocumentModified")", true, Kind::archivedDocumentModified },
        { "the last kind this version names", R"("archiveError":"notYetArchived")", true, Kind::notYetArchived },
        { "a kind of a newer version", R"("archiveError":"recordOnAnotherPlanet")", false },
        { "a file error", R"("fileErrorDomain":"posix","fileErrorCode":28,"fileErrorPosixCode":28,"fileErrorPath":"/r")",
            true, std::nullopt, Domain::posix },
        { "a domain of a newer version", R"("fileErrorDomain":"mach","fileErrorCode":28)", false },
        { "a code past an int", R"("fileErrorDomain":"posix","fileErrorCode":-4294967296)", false },
        // As older versions wrote them.
        { "an older journal's removed record", R"("archiveError":3)", true, Kind::archivedDocumentMissing },
        { "an older journal's last kind", R"("archiveError":16)", true, Kind::notYetArchived },
        { "a number past the older kinds", R"("archiveError":17)", false },
        { "a negative kind", R"("archiveError":-1)", false },
        { "a kind past an int", R"("archiveError":4294967299)", false },
        { "an older journal's file error",
            R"("fileErrorDomain":1,"fileErrorCode":28,"fileErrorPosixCode":28,"fileErrorPath":"/r")", true,
            std::nullopt, Domain::posix },
        { "an older journal's unknown domain", R"("fileErrorDomain":7,"fileErrorCode":28)", false },
    };
    const QString url = QUrl::fromLocalFile(CanonicalPath::standardized(session)).toString(QUrl::FullyEncoded);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(writeJournal(session,
            QStringLiteral(R"({"generation":1,"refusal":{"sessionDirectory":"%1",%2}})")
                .arg(url, QString::fromLatin1(c.fields))
                .toUtf8()));
        ToldRefusals told;
        makeTellingSubmitter(told);
        submitter->resumePendingSubmissions();
        submitter->waitUntilIdle();
        EXPECT_EQ(told.told.size(), c.said ? 1 : 0);
        const auto lasting = submitter->lastingRefusal(session);
        EXPECT_EQ(lasting.has_value(), c.said);
        if (lasting && c.kind) {
            EXPECT_TRUE(lasting->error.is(*c.kind));
        }
        if (lasting && c.domain) {
            const FileError* file = lasting->error.as<FileError>();
            ASSERT_TRUE(file);
            EXPECT_EQ(file->domain, *c.domain);
            EXPECT_EQ(file->posixCode, 28);
        }
        submitter.reset();
    }
}

// The records folder is replaced while a record is open, as a restore from a
// backup does (`mv Records Records.old` and a new folder at the path), the
// edit made in the folder held before. Nothing at the path, or an empty
// folder there (another library): nothing is written, the person is told
// once that the records folder moved or was replaced, and the publication
// is retried. Once a copy of the old folder is at the path, the retry (in
// the same run, or the first one after a restart) finds the record there by
// its path and writes the edit into it by the merge rules (the copy's own
// change kept), and nothing goes to the folder moved away.
TEST_F(SubmissionPublishingTest, ARecordsFolderReplacedWhileARecordIsOpenIsFoundAgainByItsPath)
{
    for (const bool restarted : { false, true }) {
        SCOPED_TRACE(restarted ? "the copy found after a restart" : "the copy found by the next retry");
        QDir(root()).removeRecursively();
        QDir(root() + u".old"_qs).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root()));
        QFile::remove(QDir(session).filePath(Archive::stateFileName()));
        QFile::remove(journalFile(session));
        finish(session);
        ToldRefusals refusals;
        auto& [mutex, told, ended] = refusals;
        makeTellingSubmitter(refusals);
        ASSERT_TRUE(submitter->enqueue(content(), Boundary::sourceFinalized, false));
        submitter->waitUntilIdle();
        const QStringList files = markdownFiles(root());
        ASSERT_EQ(files.size(), 1);
        const QString file = files.front();
        const auto published = Archive::loadState(session);
        ASSERT_TRUE(published && published->contentSHA256);
        // Typed while the first folder was there: its scope names that folder.
        const QString typed = kSubmitRaw + u" Typedword."_qs;
        finish(session, typed);
        Content edited = content();
        edited.rawText = typed;
        edited.sourceRawHash = LongSessionStableSHA256::hexDigest(typed);
        edited.editingBaseline = Archive::EditingBaseline { *published->contentSHA256,
            published->sectionSHA256, published->appSectionSHA256 };

        // Nothing at the path, then an empty folder there.
        const QString moved = root() + u".old"_qs;
        ASSERT_TRUE(QDir().rename(root(), moved));
        ASSERT_TRUE(submitter->enqueue(edited, Boundary::leaveDocument, true));
        submitter->waitUntilIdle();
        ASSERT_TRUE(QDir().mkpath(root()));
        clock.advance(std::chrono::seconds(31));
        submitter->waitUntilIdle();
        EXPECT_TRUE(markdownFiles(root()).isEmpty()) << "nothing is written into another library";
        EXPECT_TRUE(journalObject(session).contains(u"pending"));
        {
            std::lock_guard guard(mutex);
            ASSERT_EQ(told.size(), 1) << "told once while it lasts";
            const FileError* error = told.front().second.as<FileError>();
            ASSERT_NE(error, nullptr) << told.front().second.message(AppLanguage::en).toStdString();
            EXPECT_TRUE(error->isRootMoved());
            EXPECT_EQ(told.front().second.message(AppLanguage::en),
                errorMessage(FileError::make(FileErrorCode::rootMoved, root()), AppLanguage::en));
            EXPECT_TRUE(ended.isEmpty());
        }

        // The application quits while it lasts.
        ToldRefusals afterRestart;
        if (restarted)
            submitter.reset();

        // A copy of the folder moved away, its record changed there since.
        ASSERT_TRUE(QDir(root()).removeRecursively());
        QProcess copy;
        copy.start(u"cp"_qs, { u"-a"_qs, moved, root() });
        ASSERT_TRUE(copy.waitForFinished(30000));
        ASSERT_EQ(copy.exitCode(), 0) << copy.readAllStandardError().toStdString();
        editWithSed(file, u"s/^# Weekly sync$/# Renamed in the copy/"_qs);
        const QString movedRecord = moved + file.mid(root().size());
        const QString movedBefore = recordText(movedRecord);
        if (restarted) {
            makeTellingSubmitter(afterRestart);
            submitter->resumePendingSubmissions();
        } else {
            clock.advance(std::chrono::seconds(31));
        }
        submitter->waitUntilIdle();
        const QStringList written = markdownFiles(root());
        ASSERT_EQ(written.size(), 1);
        const QString now = recordText(written.front());
        EXPECT_TRUE(now.contains(u"Typedword."_qs)) << now.toStdString();
        EXPECT_TRUE(now.contains(u"# Renamed in the copy"_qs)) << now.toStdString();
        EXPECT_EQ(recordText(movedRecord), movedBefore) << "the folder moved away is left as it is";
        EXPECT_FALSE(journalObject(session).contains(u"pending"));
        {
            std::lock_guard guard(mutex);
            EXPECT_EQ(told.size(), 1);
            if (!restarted) {
                EXPECT_EQ(ended, QStringList { session }) << "the notice is over";
            }
        }
        {
            // After a restart the journaled refusal is said once more, and
            // is over once the copy took the edit; nothing new is refused.
            std::lock_guard guard(afterRestart.mutex);
            EXPECT_LE(afterRestart.told.size(), 1) << "refused again after the restart";
            if (restarted) {
                EXPECT_EQ(afterRestart.ended, QStringList { session }) << "the notice is not over";
            }
        }
        submitter.reset();
    }
}

// The record's folder made read-only, or the records root full, while the
// person goes on editing: the record file keeps its last version, the
// refusal is told once with the file system's error, and the retry after it
// was put right writes the last edit and says the refusal is over.
void SubmissionPublishingTest::expectToldUntilPutRight(const FileSystemRefusal& refusal)
{
    ToldRefusals refusals;
    auto& [mutex, told, ended] = refusals;
    makeTellingSubmitter(refusals, false);
    Submitter& s = *submitter;
    ASSERT_TRUE(s.enqueue(content(), Boundary::sourceFinalized, false));
    s.waitUntilIdle();
    const QStringList files = markdownFiles(root());
    ASSERT_EQ(files.size(), 1);
    const QString file = files.front();
    const QString before = recordText(file);

    refusal.refuse(file);
    ASSERT_NO_FATAL_FAILURE(publishEdit(u" Typedword."_qs));
    clock.advance(std::chrono::seconds(31));
    s.waitUntilIdle();
    ASSERT_NO_FATAL_FAILURE(publishEdit(u" Secondword."_qs));
    EXPECT_EQ(recordText(file), before) << "the record keeps its last version";
    EXPECT_TRUE(journalObject(session).contains(u"pending")) << "the words wait in the journal";
    {
        std::lock_guard guard(mutex);
        ASSERT_EQ(told.size(), 1) << "told once while it lasts";
        EXPECT_TRUE(refusal.names(told.front().second))
            << told.front().second.message(AppLanguage::en).toStdString();
        EXPECT_TRUE(ended.isEmpty());
    }

    refusal.restore(file);
    clock.advance(std::chrono::seconds(31));
    s.waitUntilIdle();
    EXPECT_TRUE(recordText(file).contains(u"Secondword."_qs)) << recordText(file).toStdString();
    EXPECT_FALSE(journalObject(session).contains(u"pending"));
    std::lock_guard guard(mutex);
    EXPECT_EQ(told.size(), 1);
    EXPECT_EQ(ended, QStringList { session });
}

TEST_F(SubmissionPublishingTest, AnEditIntoARecordFolderMadeReadOnlyIsToldUntilTheFolderTakesItAgain)
{
    runUnprivileged([this] {
        const auto mode = [](const QString& file, mode_t bits) {
            ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(file).path()).constData(), bits), 0);
        };
        expectToldUntilPutRight(
            { [&](const QString& file) { mode(file, 0555); }, [&](const QString& file) { mode(file, 0755); },
                [](const Error& error) { return namesPosix(error, EACCES); } });
    });
}

// Run as the child of the small-root test, in a mount namespace of its own.
TEST_F(SubmissionPublishingTest, SmallRootChildPublishes)
{
    if (!qEnvironmentVariableIsSet(kSmallRootVariable))
        GTEST_SKIP() << "runs only as the child of the small-root test";
    QProcess mount;
    mount.start(u"mount"_qs, { u"-t"_qs, u"tmpfs"_qs, u"-o"_qs, u"size=1m"_qs, u"tmpfs"_qs, root() });
    if (!mount.waitForFinished(30000) || mount.exitCode() != 0) {
        std::cout << "NO-MOUNT " << mount.readAllStandardError().trimmed().toStdString() << std::endl;
        GTEST_SKIP();
    }
    const QString filler = root() + u"/filler"_qs;
    const auto fill = [&](const QString&) {
        QFile file(filler);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (file.write(block) == block.size() && file.flush()) { }
    };
    const auto empty = [&](const QString&) { ASSERT_TRUE(QFile::remove(filler)); };
    expectToldUntilPutRight({ fill, empty, [](const Error& error) {
                                 const FileError* file = error.as<FileError>();
                                 return file && file->isOutOfSpace();
                             } });
    if (!HasFailure())
        std::cout << "SMALL-ROOT-DONE" << std::endl;
}

TEST_F(SubmissionPublishingTest, AnEditIntoAFullRecordsRootIsToldUntilThereIsRoomAgain)
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable(u"unshare"_qs).isEmpty())
        GTEST_SKIP() << "needs root and unshare(1) to mount a private 1 MB tmpfs";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kSmallRootVariable), u"1"_qs);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(u"unshare"_qs,
        { u"--mount"_qs, u"--propagation"_qs, u"private"_qs, QCoreApplication::applicationFilePath(),
            u"--gtest_filter=SubmissionPublishingTest.SmallRootChildPublishes"_qs });
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray said = child.readAll();
    if (said.contains("NO-MOUNT") || (child.exitCode() != 0 && said.contains("unshare:")))
        GTEST_SKIP() << "no private tmpfs could be mounted here: " << said.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains("SMALL-ROOT-DONE")) << said.toStdString();
}

// A write of the record that fails for another reason than the ones the
// person is asked to put right above: another program holding the record
// open for writing (as a share that grants no lease answers too), or the
// session's record mapping damaged. Each is told with its own error once
// the write failed, the record keeps its last version, and the retry once
// it is over writes the edit and says the failure ended.
TEST_F(SubmissionPublishingTest, AnyOtherFailedWriteOfTheRecordIsToldUntilAWriteGoesThrough)
{
    const QString stateFile = QDir(session).filePath(Archive::stateFileName());
    UniqueFd writer;
    QByteArray mapping;
    const FileSystemRefusal cases[] = {
        { [&](const QString& file) {
             writer = UniqueFd(::open(QFile::encodeName(file).constData(), O_WRONLY | O_CLOEXEC));
             ASSERT_TRUE(writer);
         },
            [&](const QString&) { writer = UniqueFd(); },
            [](const Error& error) {
                const FileError* file = error.as<FileError>();
                return file && file->fileCode() == FileErrorCode::writerHeldOpen;
            } },
        { [&](const QString&) {
             QFile state(stateFile);
             ASSERT_TRUE(state.open(QIODevice::ReadWrite));
             mapping = state.readAll();
             ASSERT_TRUE(state.resize(0));
             ASSERT_EQ(state.write("{ \"version\": "), 13);
         },
            [&](const QString&) {
                QFile state(stateFile);
                ASSERT_TRUE(state.open(QIODevice::WriteOnly | QIODevice::Truncate));
                ASSERT_EQ(state.write(mapping), mapping.size());
            },
            [](const Error& error) { return error.is(Archive::ArchiveError::invalidArchiveState); } },
    };
    ToldRefusals refusals;
    auto& [mutex, told, ended] = refusals;
    makeTellingSubmitter(refusals, false);
    ASSERT_TRUE(submitter->enqueue(content(), Boundary::sourceFinalized, false));
    submitter->waitUntilIdle();
    const QStringList files = markdownFiles(root());
    ASSERT_EQ(files.size(), 1);
    const QString file = files.front();
    int n = 0;
    for (const FileSystemRefusal& refusal : cases) {
        SCOPED_TRACE(n);
        const QString word = u" Failedword%1."_qs.arg(++n);
        const QString before = recordText(file);
        const auto published = Archive::loadState(session);
        ASSERT_TRUE(published);
        ASSERT_NO_FATAL_FAILURE(refusal.refuse(file));
        ASSERT_NO_FATAL_FAILURE(publishEdit(word, *published));
        {
            std::lock_guard guard(mutex);
            ASSERT_EQ(told.size(), n) << "the failed write is not told";
            EXPECT_EQ(told.back().first, session);
            EXPECT_TRUE(refusal.names(told.back().second))
                << told.back().second.message(AppLanguage::en).toStdString();
            EXPECT_EQ(ended.size(), n - 1);
        }
        EXPECT_EQ(recordText(file), before) << "the record keeps its last version";
        // Said again to the window that asks, while it lasts.
        EXPECT_TRUE(submitter->lastingRefusal(session));

        ASSERT_NO_FATAL_FAILURE(refusal.restore(file));
        clock.advance(std::chrono::seconds(31));
        submitter->waitUntilIdle();
        EXPECT_TRUE(recordText(file).contains(word)) << recordText(file).toStdString();
        EXPECT_FALSE(submitter->lastingRefusal(session));
        std::lock_guard guard(mutex);
        EXPECT_EQ(told.size(), n) << "told again after the write went through";
        EXPECT_EQ(ended.size(), n) << "the failure is not said to be over";
    }
}

} // namespace
} // namespace velmora::test
