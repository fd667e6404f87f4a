/*
 * Runs the removing operations of Gate on real files and compares the receipt, the log line or
 * error, and what is left on disk. The file manager passed in can be told to fail, which reaches
 * the failure branches without a real disk fault. The checks have an order that the cases rely on:
 * the secret rule, then the allowlist, then whether the item exists, then the platform call. A
 * scripted error stays set for later calls on the same object, so it is set after the steps that
 * must succeed.
 */
#include "SafetyTestSupport.h"

using namespace velmora;
using namespace velmora::test;

namespace {

class RemovalTest : public SafetyGateTest { };

TEST_F(RemovalTest, PermanentRemovalOutcomesAndReasons)
{
    // This path is not handed to the gate. The case for an interrupted download passes only if the
    // gate's default model folder is this one.
    const QString whisper = home() + "/.cache/whisper-models";
    const QString runtime = at("runtime");
    struct Case {
        const char* name;
        QString path;
        // False leaves the path absent, which separates an allowed but missing item from a removed
        // one.
        bool create;
        QStringList extraRoots;
        Outcome outcome;
        QString reason;
    };
    // Several cases come in pairs that change one condition. A .tmp file goes from the data folder
    // but not from the temporary folder; a .part file goes from below the model folder, even one
    // level down, but not from elsewhere; a runtime leftover goes only when its root is passed.
    // The .ssh case passes .ssh itself as a root and is still refused, so a caller's root cannot
    // lift the secret rule.
    const Case cases[] = {
        { "session recording", temp() + "/velmora-session-1.wav", true, {}, Outcome::removed(),
            Gate::Reason::allowlistedPermanent },
        { "allowed but absent", temp() + "/velmora-session-2.wav", false, {}, Outcome::missing(),
            Gate::Reason::alreadyMissing },
        { "user document", home() + "/Documents/a.txt", true, {}, Outcome::deniedNotAllowlisted(),
            Gate::Reason::permanentNotAllowlisted },
        { "allowed name inside .ssh", home() + "/.ssh/velmora-import-x", true, { home() + "/.ssh" },
            Outcome::deniedSecret(), Gate::Reason::secretOrSystemHardDeny },
        { "interrupted model download", whisper + "/sub/ggml-large.bin.part", true, {}, Outcome::removed(),
            Gate::Reason::allowlistedPermanent },
        { "part file elsewhere", at("x/ggml-large.bin.part"), true, {}, Outcome::deniedNotAllowlisted(),
            Gate::Reason::permanentNotAllowlisted },
        { "staging file in the data folder", support() + "/LongSessions/s/manifest.json.tmp", true, {},
            Outcome::removed(), Gate::Reason::allowlistedPermanent },
        { "staging name in the temporary folder", temp() + "/x.tmp", true, {},
            Outcome::deniedNotAllowlisted(), Gate::Reason::permanentNotAllowlisted },
        { "import slice", support() + "/imports/SLICE_0001.WAV", true, {}, Outcome::removed(),
            Gate::Reason::allowlistedPermanent },
        { "runtime leftover without its root",
            runtime + "/.install-0A1B2C3D-4E5F-6789-ABCD-EF0123456789/r.tar.gz", true, {},
            Outcome::deniedNotAllowlisted(), Gate::Reason::permanentNotAllowlisted },
        { "runtime leftover with its root",
            runtime + "/.install-0A1B2C3D-4E5F-6789-ABCD-EF0123456789/s.tar.gz", true, { runtime },
            Outcome::removed(), Gate::Reason::allowlistedPermanent },
        { "large work file in the work folder", m_home.cacheHome() + "/Velmora/work/velmora-long-1.wav", true,
            {}, Outcome::removed(), Gate::Reason::allowlistedPermanent },
    };
    for (const Case& c : cases) {
        if (c.create)
            writeFile(c.path);
        // The three nullopt arguments leave those folders to the gate's defaults, so the table
        // also checks that the defaults agree with the folders of the fixture.
        const Receipt got = Gate::removePermanently(
            c.path, m_files, std::nullopt, std::nullopt, std::nullopt, c.extraRoots);
        EXPECT_EQ(got, receipt(PathGate::resolvedPath(c.path), c.outcome, c.reason)) << c.name;
        // A missing item counts as gone as well. For the other outcomes in the table the file must
        // still be there.
        const bool gone = c.outcome == Outcome::removed() || c.outcome == Outcome::missing();
        EXPECT_EQ(present(c.path), !gone) << c.name;
    }
}

TEST_F(RemovalTest, PermanentRemovalTakesWholeFoldersButNeverFollowsLinksOut)
{
    const QString outside = at("outside/keep.txt");
    writeFile(outside);
    // The prefix velmora-qwen- admits the folder as a whole; a.txt inside goes with it although
    // its own name would not be accepted.
    const QString folder = temp() + "/velmora-qwen-run";
    writeFile(folder + "/sub/a.txt");
    // Deleting the tree must take away this link as an entry. Descending through it would delete
    // keep.txt in the outside folder.
    makeLink(at("outside"), folder + "/sub/link");
    EXPECT_EQ(Gate::removePermanently(folder, m_files, temp()).outcome, Outcome::removed());
    EXPECT_FALSE(present(folder));
    EXPECT_TRUE(present(outside));

    // A dangling link reads as missing and stays.
    const QString dangling = temp() + "/velmora-import-gone";
    makeLink(temp() + "/nothing-here", dangling);
    EXPECT_EQ(Gate::removePermanently(dangling, m_files, temp()).outcome, Outcome::missing());
    // present() has to look at the link itself here, because its target does not exist.
    EXPECT_TRUE(present(dangling));
}

TEST_F(RemovalTest, PlatformFailureIsReportedWithItsMessage)
{
    const QString file = temp() + "/velmora-session-1.wav";
    writeFile(file);
    const FileError failure = FileError::fromErrno(EBUSY, FileAccess::write, file);
    m_files.removeItemError = failure;
    const Receipt got = Gate::removePermanently(file, m_files, temp());
    // The receipt carries the platform's message as text, here in English, the language of
    // m_files.
    EXPECT_EQ(got.outcome, Outcome::failed(errorMessage(failure, AppLanguage::en)));
    EXPECT_EQ(got.reason, Gate::Reason::removeItemFailed);
    EXPECT_TRUE(present(file));

    // The scripted error is still set, yet the call succeeds: an absent model is settled without
    // the outcome of a platform removal.
    const auto model
        = Gate::removeInstalledModelPermanently(at("w/ggml-small.bin"), m_files, at("w"), at("q"));
    EXPECT_TRUE(model) << "absent model is not an error";
    writeFile(at("w/ggml-small.bin"));
    const auto failed
        = Gate::removeInstalledModelPermanently(at("w/ggml-small.bin"), m_files, at("w"), at("q"));
    ASSERT_FALSE(failed);
    // Code 2 in this domain stands for a failed permanent removal; a failed move to the trash has
    // code 1. The message is the same text as in the receipt above.
    EXPECT_EQ(failed.error().domain(), "Velmora.ExecuteSafetyGate");
    EXPECT_EQ(failed.error().code(), 2);
    EXPECT_EQ(failed.error().message(AppLanguage::en), got.outcome.message);
    // This file does not exist either, but the answer is a permission error and not success. The
    // allowlist is therefore asked before existence, and "absent is fine" holds only inside the
    // model folders.
    const auto refused
        = Gate::removeInstalledModelPermanently(at("elsewhere/ggml-small.bin"), m_files, at("w"), at("q"));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(isFileError(refused.error(), FileErrorCode::NSFileWriteNoPermissionError));
}

// A receipt's failure message is in the language of the file system the gate
// was handed.
TEST_F(RemovalTest, FailureMessagesAreInTheLanguageOfTheGatesFileSystem)
{
    const QString file = temp() + "/velmora-session-1.wav";
    writeFile(file);
    const FileError failure = FileError::fromErrno(EBUSY, FileAccess::write, file);
    // If both texts were equal, the loop could not show that the language of the file manager is
    // used. It stops the test, since the comparisons after it would mean little.
    ASSERT_NE(errorMessage(failure, AppLanguage::zhCN), errorMessage(failure, AppLanguage::en));
    for (const AppLanguage language : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en }) {
        // The language is fixed when the file manager is constructed, so each round needs its own,
        // with the error set again.
        ScriptedFileManager files(language);
        files.removeItemError = failure;
        EXPECT_EQ(Gate::removePermanently(file, files, temp()).outcome,
            Outcome::failed(errorMessage(failure, language)));
    }
    // The file also has to survive each round, or the next one would report missing in place of
    // the failure.
    EXPECT_TRUE(present(file));
}

TEST_F(RemovalTest, TrashOutcomesReasonsAndErrors)
{
    const QString session = support() + "/LongSessions/s1";
    writeFile(session + "/raw.txt");
    const QString records = at("records");
    writeFile(records + "/Meetings/a.md");

    const auto trashed = Gate::moveToTrash(session, m_files);
    ASSERT_TRUE(trashed);
    EXPECT_EQ(
        *trashed, receipt(session, Outcome::trashed(), Gate::Reason::allowlistedTrash, Gate::Mode::trash));
    EXPECT_FALSE(present(session));
    // The home trash of the desktop convention: trashed items go to Trash/files below the user's
    // data folder.
    EXPECT_TRUE(QDir(m_home.dataHome() + "/Trash/files").exists());

    // Moving an item that is already gone is a success with the outcome missing, so a caller may
    // repeat the move without handling an error.
    const auto again = Gate::moveToTrash(session, m_files);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->outcome, Outcome::missing());

    EXPECT_TRUE(Gate::moveToTrash(records + "/Meetings", m_files, { records }));
    EXPECT_FALSE(present(records + "/Meetings"));

    struct Refusal {
        const char* name;
        QString path;
        QStringList extra;
        QString reason;
    };
    writeFile(support() + "/debug/app.log");
    // A refusal reaches the caller as the same permission error in all four cases; only the logged
    // reason tells them apart. The home folder is passed as its own root and still gets the
    // secret-or-system reason, because that rule is applied before the allowlist.
    const Refusal refusals[] = {
        { "debug folder", support() + "/debug", {}, Gate::Reason::trashNotAllowlisted },
        { "inside debug", support() + "/debug/app.log", {}, Gate::Reason::trashNotAllowlisted },
        { "the records root itself", records, { records }, Gate::Reason::trashNotAllowlisted },
        { "the home folder", home(), { home() }, Gate::Reason::secretOrSystemHardDeny },
    };
    for (const Refusal& r : refusals) {
        m_log.clear();
        const auto refused = Gate::moveToTrash(r.path, m_files, r.extra);
        ASSERT_FALSE(refused) << r.name;
        EXPECT_TRUE(isFileError(refused.error(), FileErrorCode::NSFileWriteNoPermissionError)) << r.name;
        // A refused move returns an error and no receipt, but it still publishes exactly one line.
        ASSERT_EQ(m_log.lines().size(), 1u) << r.name;
        EXPECT_TRUE(m_log.texts().first().contains("reason=" + r.reason)) << r.name;
        EXPECT_TRUE(present(r.path)) << r.name;
    }

    writeFile(support() + "/LongSessions/s2/raw.txt");
    // Stands for a trash on another file system. The path itself is allowed, so the failure comes
    // from the platform and is reported in the gate's own domain, not as a permission error.
    m_files.trashItemError = FileError::fromErrno(EXDEV, FileAccess::write, support() + "/LongSessions/s2");
    m_log.clear();
    const auto failed = Gate::moveToTrash(support() + "/LongSessions/s2", m_files);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().domain(), "Velmora.ExecuteSafetyGate");
    EXPECT_EQ(failed.error().code(), 1);
    ASSERT_EQ(m_log.lines().size(), 1u);
    EXPECT_EQ(m_log.lines().front().level, QtCriticalMsg);
    EXPECT_TRUE(m_log.texts().first().contains("reason=trashItem-failed"));
}

// With no trash that can be made in the data folder, the item stays where it
// is and the move fails; nothing lands in the working directory.
TEST_F(RemovalTest, AMissingTrashFailsTheMoveAndLeavesTheItem)
{
    const QString session = support() + "/LongSessions/s1";
    writeFile(session + "/raw.txt");
    // A plain file takes the name Trash, so a folder of that name cannot be created there.
    writeFile(m_home.dataHome() + "/Trash");
    const QString workingDirectory = at("cwd");
    ASSERT_TRUE(QDir().mkpath(workingDirectory));
    // The working directory belongs to the whole process. It is saved here and set back right
    // after the move, ahead of ASSERT_FALSE, which would leave the function on failure and keep
    // later tests in the wrong folder.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(workingDirectory));

    const auto trashed = Gate::moveToTrash(session, m_files);

    QDir::setCurrent(previous);
    ASSERT_FALSE(trashed);
    EXPECT_TRUE(present(session + "/raw.txt"));
    // Hidden entries are listed too, so a trash folder whose name begins with a dot would also be
    // noticed.
    EXPECT_TRUE(QDir(workingDirectory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST_F(RemovalTest, ReceiptsArePublishedAtTheLevelOfTheirOutcome)
{
    const QString file = temp() + "/velmora-session-1.wav";
    writeFile(file);
    // The four calls produce the four log lines in order: removed, missing because the first call
    // took the file, denied for a path off the allowlist, and failed.
    Gate::removePermanently(file, m_files, temp());
    Gate::removePermanently(file, m_files, temp());
    Gate::removePermanently(home() + "/a.txt", m_files, temp());
    // The file must be back before the failing call; without it the fourth line would say missing
    // again, because existence is checked before the platform is asked.
    writeFile(file);
    m_files.removeItemError = FileError::fromErrno(EBUSY, FileAccess::write);
    Gate::removePermanently(file, m_files, temp());

    const std::vector<GateLogLine>& lines = m_log.lines();
    ASSERT_EQ(lines.size(), 4u);
    const QString p = PathGate::resolvedPath(file);
    EXPECT_EQ(lines[0].level, QtDebugMsg);
    EXPECT_EQ(lines[0].text, "ExecuteSafetyGate: ok mode=permanent outcome=removed path=" + p);
    EXPECT_EQ(lines[1].text, "ExecuteSafetyGate: ok mode=permanent outcome=missing path=" + p);
    EXPECT_EQ(lines[2].level, QtInfoMsg);
    EXPECT_EQ(lines[2].text,
        "ExecuteSafetyGate: deny mode=permanent reason=permanent-not-allowlisted path=" + home() + "/a.txt");
    EXPECT_EQ(lines[3].level, QtCriticalMsg);
    // Compares only up to err=, since what follows depends on the platform's message.
    EXPECT_TRUE(
        lines[3].text.startsWith("ExecuteSafetyGate: fail mode=permanent reason=removeItem-failed err="));

    // Paths stay private unless private logging is on.
    setLogPrivateDataShownForTesting(false);
    m_log.clear();
    Gate::removePermanently(home() + "/a.txt", m_files, temp());
    EXPECT_EQ(m_log.texts(),
        QStringList {
            "ExecuteSafetyGate: deny mode=permanent reason=permanent-not-allowlisted path=<private>" });
}

TEST_F(RemovalTest, ValueSemanticsOfModesAndOutcomes)
{
    EXPECT_EQ(Gate::modeFromString("trash"), Gate::Mode::trash);
    EXPECT_EQ(Gate::modeFromString("permanent"), Gate::Mode::permanent);
    // Names match by case, and an unknown one gives no value instead of falling back to a mode.
    EXPECT_EQ(Gate::modeFromString("Trash"), std::nullopt);
    const Receipt a = receipt("/x", Outcome::failed("one"), Gate::Reason::removeItemFailed);
    const Receipt b = receipt("/x", Outcome::failed("two"), Gate::Reason::removeItemFailed);
    // The two receipts differ only in their failure message. Equality therefore covers the text,
    // and comparing whole receipts also checks the message.
    EXPECT_NE(a, b);
    EXPECT_EQ(Outcome::deniedNotAllowlisted().name(), "deniedNotAllowlisted");
}

TEST_F(RemovalTest, EmptyDirectoryRemovalRefusesContentAndForeignParents)
{
    const QString parent = at("records");
    const QString empty = parent + "/Empty";
    const QString hidden = parent + "/Hidden";
    makeDir(empty);
    // The folder Hidden is made by writing this file into it. A listing that leaves out hidden
    // entries would take the folder for empty.
    writeFile(hidden + "/.keep");
    struct Case {
        const char* name;
        QString path;
        QStringList parents;
        Outcome outcome;
        QString reason;
    };
    // The order matters. Both parent refusals run while Empty still exists, the fourth case
    // removes it, and the last finds it missing. The allowed list must name the direct parent:
    // passing the directory itself is refused.
    const Case cases[] = {
        { "parent not allowed", empty, { at("other") }, Outcome::deniedNotAllowlisted(),
            Gate::Reason::emptyDirectoryParentNotAllowlisted },
        { "the directory named instead of its parent", empty, { empty }, Outcome::deniedNotAllowlisted(),
            Gate::Reason::emptyDirectoryParentNotAllowlisted },
        { "only a hidden file", hidden, { parent }, Outcome::deniedNotAllowlisted(),
            Gate::Reason::directoryNotEmpty },
        { "empty and allowed", empty, { parent }, Outcome::removed(),
            Gate::Reason::allowlistedEmptyDirectory },
        { "second call", empty, { parent }, Outcome::missing(), Gate::Reason::alreadyMissing },
    };
    for (const Case& c : cases) {
        const Receipt got = Gate::removeEmptyDirectoryPermanently(c.path, m_files, c.parents);
        EXPECT_EQ(got.outcome, c.outcome) << c.name;
        EXPECT_EQ(got.reason, c.reason) << c.name;
    }
    EXPECT_TRUE(present(hidden + "/.keep"));

    makeDir(empty);
    // The directory really is empty, so the gate's own check passes and the removal then fails, as
    // if an entry had appeared in between. That is reported as failed, not as denied, and the
    // directory stays.
    m_files.removeDirectoryErrno = ENOTEMPTY;
    const Receipt raced = Gate::removeEmptyDirectoryPermanently(empty, m_files, { parent });
    EXPECT_EQ(raced.outcome.kind, Outcome::Kind::failed);
    EXPECT_EQ(raced.reason, Gate::Reason::emptyDirectoryRemoveFailed);
    EXPECT_TRUE(present(empty));
}

TEST_F(RemovalTest, MigrationSourcesGoOnlyWhileTheirBytesAreUnchanged)
{
    const QString archive = at("archive");
    // The marker comment on the second line is what sets this apart from other.md: both files lie
    // directly in the archive folder, and only the one with the marker may go.
    const QByteArray legacy = "# 2024\n<!-- velmora-short-records:v1 -->\nbody";
    const QByteArray day = "day file";
    const QString store = archive + "/短录音/.DS_Store";
    // The parentheses are the full-width characters. asciiCopy has the same name with ASCII ones
    // and is refused, so the two must not be normalised to one form.
    const QString copy = archive + "/短录音/2024-05-01（迁入副本-0a1B2c3D）.md";
    const QString asciiCopy = archive + "/短录音/2024-05-01(迁入副本-0a1B2c3D).md";
    const QString plainDay = archive + "/Short Records/2024-05-02.md";
    const QString rootLegacy = archive + "/legacy.md";
    const QString rootOther = archive + "/other.md";
    const QString link = archive + "/短录音/2024-05-03.md";
    writeFile(store, day);
    writeFile(copy, day);
    writeFile(asciiCopy, day);
    writeFile(plainDay, day);
    writeFile(rootLegacy, legacy);
    writeFile(rootOther, day);
    // The link leads to a file with the expected bytes, so comparing content through it would
    // succeed. It is refused because it is a link.
    makeLink(plainDay, link);
    // A folder with the name of a day file. Its case passes empty expected bytes, and the refusal
    // shows that a matching name does not make up for the wrong kind of item.
    makeDir(archive + "/短录音/2024-05-04.md");

    const QString ok = Gate::Reason::verifiedShortRecordMigrationSource;
    const QString refused = Gate::Reason::verifiedShortRecordMigrationSourceNotAllowlisted;
    struct Case {
        const char* name;
        QString path;
        QByteArray expected;
        QString reason;
    };
    // The cases share files, so their order counts. The link and the "day filE" case need plainDay
    // on disk and come before the case that removes it; afterwards the link would dangle and the
    // changed byte could not be tested.
    const Case cases[] = {
        { "byte-identical .DS_Store", store, day, ok },
        { "migrated copy with full-width parentheses", copy, day, ok },
        { "ASCII parentheses", asciiCopy, day, refused },
        { "a link to a matching file", link, day, refused },
        { "one byte differs", plainDay, "day filE", refused },
        { "plain day file", plainDay, day, ok },
        { "legacy file at the root", rootLegacy, legacy, ok },
        { "root file without the legacy marker", rootOther, day, refused },
        { "a directory", archive + "/短录音/2024-05-04.md", QByteArray(), refused },
        { "already gone", archive + "/短录音/2024-05-09.md", day, Gate::Reason::alreadyMissing },
    };
    for (const Case& c : cases) {
        const Receipt got
            = Gate::removeVerifiedShortRecordMigrationFile(c.path, c.expected, archive, m_files);
        EXPECT_EQ(got.reason, c.reason) << c.name;
        // Present exactly when refused: a verified source has been removed, and the one already
        // missing was not there to begin with.
        EXPECT_EQ(present(c.path), c.reason == refused) << c.name;
    }
}

} // namespace
