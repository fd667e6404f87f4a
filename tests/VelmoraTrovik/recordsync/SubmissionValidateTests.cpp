/*
 * Checks when a submitter's validate still accepts a captured candidate and when it refuses it,
 * and with which error. In the two validate tables, a row sets up settings and folders, captures a
 * Content, changes the settings, the disk, the live account or the candidate, then calls validate
 * directly. Nothing is enqueued, so the scripted publisher stays idle. The other tests look at
 * Context::capture's choice of a local root and at the text safeErrorCategory makes of an error.
 */
#include "VelmoraTrovik/recordsync/SubmitterTestSupport.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveResults.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraBase/files/FileError.h"

#include <functional>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

class SubmissionValidateTest : public SubmitterTest {
protected:
    // Puts the settings and the drive into the state of a shared records root. The stored account
    // goes into the settings and the live one into the drive, so a test can make the two disagree.
    void turnSyncOn(const QString& rootPath, std::optional<QByteArray> stored, std::optional<QByteArray> live)
    {
        ASSERT_TRUE(defaults.set(RecordsSyncConfiguration::cloudEnabledKey, true));
        ASSERT_TRUE(defaults.set(RecordsSyncConfiguration::cloudRootKey, rootPath));
        // With no stored account the key is left as it was, so a caller looping over cases has to
        // remove an earlier row's value first.
        if (stored) {
            ASSERT_TRUE(defaults.set(RecordsSyncConfiguration::cloudIdentityKey, *stored));
        }
        drive.setContainerPath(home.root() + u"/Cloud"_qs);
        drive.setIdentity(std::move(live));
    }

    // A new folder made before the old one goes, so it cannot take over
    // the old one's file number.
    static void replaceFolder(const QString& path)
    {
        const QString fresh = path + u".new"_qs;
        ASSERT_TRUE(QDir().mkpath(fresh));
        // The rename needs the path to be free, so the old folder goes first. What ends up there
        // is an empty folder with another identity.
        ASSERT_TRUE(QDir(path).removeRecursively());
        ASSERT_TRUE(QDir().rename(fresh, path));
    }

    // Leaves a final session with kSubmitRaw as its transcript at the same path but in a new
    // folder. The table uses it both to reset between rows and as a change of its own.
    void recreateSession()
    {
        replaceFolder(session);
        // The start time is fixed, so two sessions made here agree in startedAt and a refusal
        // after recreating one does not come from the time.
        ASSERT_TRUE(storeAt(session).create(utc(2026, 3, 7, 9), std::nullopt, std::nullopt));
        finish(session);
    }
};

// The error tells what drifted: scopeChanged for the records root or sharing, missingSession for
// the session's folder or manifest, sourceChanged for its transcript.
TEST_F(SubmissionValidateTest, TheLastCheckRefusesEveryKindOfDriftWithItsOwnError)
{
    using Change = std::function<void(Content&)>;
    const struct {
        const char* name;
        Change change;
        // Empty where the candidate must still pass.
        std::optional<SubmissionError> expected;
    } cases[] = {
        { "unchanged", [](Content&) {}, std::nullopt },
        { "another local root",
            [&](Content&) {
                ASSERT_TRUE(defaults.set(RecordsSyncConfiguration::localRootKey, home.root() + u"/Elsewhere"_qs));
            },
            SubmissionError::scopeChanged },
        { "the root folder replaced",
            [&](Content&) { replaceFolder(root()); }, SubmissionError::scopeChanged },
        { "the root folder gone while the candidate names its identity",
            [&](Content&) { ASSERT_TRUE(QDir(root()).removeRecursively()); }, SubmissionError::scopeChanged },
        { "no root identity in the candidate",
            [&](Content& content) {
                // With no identity captured there is nothing to compare, so the same replacement
                // that is refused two rows above passes here.
                content.context.rootIdentity.reset();
                replaceFolder(root());
            },
            std::nullopt },
        { "sharing switched", [](Content& content) { content.context.shared = true; },
            SubmissionError::scopeChanged },
        { "the session folder recreated at the same path", [&](Content&) { recreateSession(); },
            SubmissionError::missingSession },
        { "a session that is not final", [&](Content&) { finish(session, kSubmitRaw, false); },
            SubmissionError::missingSession },
        { "a record deleted from the shared library",
            [&](Content&) {
                // The session stays final and its transcript untouched; the deletion time alone
                // makes it count as missing.
                const Store store = storeAt(session);
                auto manifest = store.load();
                ASSERT_TRUE(manifest);
                manifest->sharedRecordDeletedAt = utc(2026, 3, 8);
                ASSERT_TRUE(store.writeManifest(*manifest));
            },
            SubmissionError::missingSession },
        { "another start time", [](Content& content) { content.startedAt = content.startedAt.addSecs(1); },
            SubmissionError::missingSession },
        { "a transcript that gained a line break",
            [&](Content&) { writeText(storeAt(session).rawURL(), kSubmitRaw + u'\n'); },
            SubmissionError::sourceChanged },
        { "a blank transcript whose digest was captured",
            [&](Content& content) {
                writeText(storeAt(session).rawURL(), u" \n\t"_qs);
                // The digest is made to match the blank text. Otherwise the row would be refused
                // for a differing digest, like the one before it, and would not show that blank
                // text is refused by itself.
                content.sourceRawHash = LongSessionStableSHA256::hexDigest(u" \n\t"_qs);
            },
            SubmissionError::sourceChanged },
        { "an edited transcript preferred over raw.txt",
            [&](Content&) { writeText(storeAt(session).editedRawURL(), u"Edited words."_qs); },
            SubmissionError::sourceChanged },
    };
    make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows leave their damage behind: one removes the root, another points the setting
        // elsewhere, others alter the session. All three are restored before the next capture.
        ASSERT_TRUE(QDir().mkpath(root()));
        ASSERT_TRUE(defaults.set(RecordsSyncConfiguration::localRootKey, root()));
        recreateSession();
        // Captured after the reset and before the change, so the candidate describes the state
        // that the change then departs from.
        Content value = content();
        c.change(value);
        const Result<void> checked = submitter->validate(value);
        if (!c.expected) {
            EXPECT_TRUE(checked) << checked.error().message(AppLanguage::en).toStdString();
            continue;
        }
        ASSERT_FALSE(checked);
        EXPECT_TRUE(checked.error().is(*c.expected)) << Submitter::safeErrorCategory(checked.error()).toStdString();
    }
}

// Sharing is checked twice: capture needs a usable root path and a stored account, and validate
// then needs the live account to be the captured one.
TEST_F(SubmissionValidateTest, TheSharedScopeNeedsItsRootPathTheStoredAccountAndTheSameLiveAccount)
{
    const QByteArray account = QByteArrayLiteral("account-1");
    const struct {
        const char* name;
        QString rootPath;
        std::optional<QByteArray> stored;
        std::optional<QByteArray> live;
        // Whether a scope can be captured while account-1 is live; if not, the row ends there and
        // its live and valid values go unused.
        bool captured;
        bool valid;
    } cases[] = {
        { "the account that switched sync on", root(), account, account, true, true },
        { "another account signed in", root(), account, QByteArrayLiteral("account-2"), true, false },
        { "no stored account", root(), std::nullopt, account, false, false },
        { "a root written with a tilde", u"~/Records"_qs, account, account, false, false },
    };
    make();
    // Taken before sync is switched on, so this candidate carries the local scope.
    const Content local = content();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)defaults.remove(RecordsSyncConfiguration::cloudIdentityKey);
        turnSyncOn(c.rootPath, c.stored, std::nullopt);
        // The capture runs under account-1 in every row; the row's own live account comes in only
        // before validate. In the second row that means captured as account-1, checked as
        // account-2, refused.
        drive.setIdentity(account);
        const auto scope = Context::capture(records->roots);
        ASSERT_EQ(scope.has_value(), c.captured);
        if (!scope) {
            EXPECT_TRUE(scope.error().is(SubmissionError::scopeChanged));
            // When the current scope cannot be captured, the candidate made earlier is refused as
            // well.
            EXPECT_TRUE(submitter->validate(local).error().is(SubmissionError::scopeChanged));
            continue;
        }
        EXPECT_TRUE(scope->shared);
        EXPECT_EQ(scope->account, c.stored);
        EXPECT_EQ(scope->root, root());
        Content value = content();
        drive.setIdentity(c.live);
        const Result<void> checked = submitter->validate(value);
        EXPECT_EQ(checked.has_value(), c.valid)
            << (checked ? QString() : Submitter::safeErrorCategory(checked.error())).toStdString();
        if (!checked) {
            EXPECT_TRUE(checked.error().is(SubmissionError::scopeChanged));
        }
    }
}

TEST_F(SubmissionValidateTest, TheLocalScopeFallsBackToTheDesktopUnlessItLeadsIntoTheCloudDrive)
{
    // The fixture's SetUp chose a local root; without removing it the fallback would not be
    // reached.
    ASSERT_TRUE(defaults.remove(RecordsSyncConfiguration::localRootKey));
    const QString desktopRoot = *LongSessionRecordArchive::legacyDesktopBaseDirectory();
    auto scope = Context::capture(records->roots);
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->root, desktopRoot);
    EXPECT_FALSE(scope->shared);
    EXPECT_FALSE(scope->account);
    // A missing folder does not stop the capture; it only leaves the identity empty.
    EXPECT_FALSE(scope->rootIdentity) << "the folder does not exist yet";

    const QString container = home.root() + u"/Cloud"_qs;
    ASSERT_TRUE(QDir().mkpath(container + u"/Velmora Records"_qs));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(desktopRoot).path()));
    // The desktop root becomes a link to a folder inside the container. Its parent must exist by
    // now and the path itself must still be free.
    ASSERT_TRUE(QFile::link(container + u"/Velmora Records"_qs, desktopRoot));
    drive.setContainerPath(container);
    scope = Context::capture(records->roots);
    ASSERT_TRUE(scope);
    // The desktop path reads the same as before but now resolves into the drive, so the root moves
    // to the support folder and the scope stays local.
    EXPECT_EQ(scope->root, QDir(ExecuteSafetyGate::productVelmoraSupportRoot()).filePath(u"Local Records/Default"_qs));
    EXPECT_FALSE(scope->shared);
    EXPECT_FALSE(scope->account);
}

// A file error is reduced to its type, domain and code: the missing "/home/me/Secret Meeting"
// becomes FileError(NSCocoaErrorDomain:4).
TEST(SubmissionErrorCategory, NamesTheCaseOrTheTypeDomainAndCodeButNeverThePath)
{
    const struct {
        Error error;
        QString expected;
    } cases[] = {
        { Error(SubmissionError::scopeChanged), u"SubmissionError.scopeChanged"_qs },
        { Error(SubmissionError::missingSession), u"SubmissionError.missingSession"_qs },
        { Error(LongSessionRecordArchive::ArchiveError::archivedDocumentModified),
            u"ArchiveError.archivedDocumentModified"_qs },
        { Error(FileError::make(FileErrorCode::NSFileNoSuchFileError, u"/home/me/Secret Meeting"_qs)),
            u"FileError(NSCocoaErrorDomain:4)"_qs },
    };
    for (const auto& c : cases) {
        const QString category = Submitter::safeErrorCategory(c.error);
        EXPECT_EQ(category, c.expected);
        // Only the last row has the word in its path, so that is the row where this check can
        // fail.
        EXPECT_FALSE(category.contains(u"Secret"_qs));
    }
    for (const AppLanguage language : kAllAppLanguages)
        EXPECT_FALSE(errorMessage(SubmissionError::sourceChanged, language).isEmpty());
}

} // namespace
} // namespace velmora::test
