/*
 * Pins down where a record's Markdown file lives: the folder and name of a first write, whether a
 * later write keeps the file or moves it, where it goes when its record folder changes, and which
 * file a session may claim. The tests place real files, markers and links under the fixture's
 * root, then ask the placement functions for a path. Paths are compared as whole strings, so a
 * different spelling of the same location fails.
 */
#include "VelmoraTrovik/recordarchive/ArchiveFilesTestSupport.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordNaming.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordPlacement.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"

#include "support/FakeCloudDrive.h"

#include <QDir>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Archive::ArchiveError;
using recordarchivetest::kSessionID;
using Purpose = LongSessionPromptPurpose;

// The stored hash of the last title and the hash of the title being written both come from here.
// The prefix is part of the hashed text, so leaving it out on one side would make an unchanged
// title look changed.
QString titleHash(const QString& title)
{
    return LongSessionStableSHA256::hexDigest(u"value:"_qs + title);
}

class RecordPlacement : public ArchiveFilesTest {
protected:
    // Parent folders are made first because opening a file for writing does not create them. The
    // default byte is enough where only the presence of a name matters. A failed ASSERT returns
    // from this helper alone, not from the calling test.
    void put(const QString& relative, const QByteArray& bytes = "x")
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(inRoot(relative)).path()));
        writeBytes(inRoot(relative), bytes);
    }

    void markFolder(const QString& name)
    {
        put(name + u'/' + Archive::configuredFolderMarkerFileName(),
            Archive::configuredFolderMarkerContent());
    }

    // Members are initialised in the order declared: sources takes defaults and driveOperations,
    // and driveOperations comes from drive, so this order has to stay.
    UserDefaults defaults { home.configHome() + u"/defaults.json"_qs, clock };
    FakeCloudDrive drive;
    CloudDrive driveOperations = drive.operations();
    Archive::RecordsRootSources sources { defaults, driveOperations };
};

// The languages pick the label in the file name, but the default area keeps its English folder:
// zh-Hans-CN gives Meeting_Velmora with 会议纪要. Inside a named folder the category is translated
// too, as in Work/会议. The language counts and not the region, so en-CN stays English.
TEST_F(RecordPlacement, AWriteGoesToTheFolderOfItsPurposeFolderAndLanguage)
{
    struct Case {
        Purpose purpose;
        std::optional<bool> manualNote;
        std::optional<QString> folder;
        QStringList languages;
        QString expected; // relative to the root
    };
    const Case cases[] = {
        { Purpose::meeting, std::nullopt, std::nullopt, { u"en-US"_qs },
            u"Meeting_Velmora/Meeting Notes_Plan_2026-03-07.md"_qs },
        { Purpose::meeting, std::nullopt, std::nullopt, { u"zh-Hans-CN"_qs },
            u"Meeting_Velmora/会议纪要_Plan_2026-03-07.md"_qs },
        { Purpose::meeting, true, std::nullopt, { u"en-US"_qs },
            u"Personal_Velmora/Personal Note_Plan_2026-03-07.md"_qs },
        { Purpose::personal, false, std::nullopt, { u"zh-TW"_qs },
            u"Personal_Velmora/个人记录_Plan_2026-03-07.md"_qs },
        { Purpose::meeting, std::nullopt, u"  Work  "_qs, { u"en-CN"_qs },
            u"Work/Meeting/Meeting Notes_Plan_2026-03-07.md"_qs },
        { Purpose::meeting, std::nullopt, u"Work"_qs, { u"zh-Hant-TW"_qs },
            u"Work/会议/会议纪要_Plan_2026-03-07.md"_qs },
        { Purpose::personal, std::nullopt, u"Work"_qs, { u"en"_qs },
            u"Work/Personal/Personal Note_Plan_2026-03-07.md"_qs },
        { Purpose::meeting, true, u"工作"_qs, { u"zh-Hans"_qs },
            u"工作/个人/个人记录_Plan_2026-03-07.md"_qs },
        // An invalid folder name is the default area.
        { Purpose::meeting, std::nullopt, u"a/b"_qs, {},
            u"Meeting_Velmora/Meeting Notes_Plan_2026-03-07.md"_qs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        // The effective purpose goes into both folder and name; with c.purpose in one of them, a
        // manual note could sit in Personal_Velmora under a meeting's file name.
        const Purpose purpose = Archive::effectiveArchivePurpose(c.purpose, c.manualNote);
        const QString folder = Archive::archiveDestinationDirectory(
            root(), c.folder, purpose, Archive::usesChinesePath(c.languages));
        // The zone is passed in, so 09:00 UTC on 7 March gives 2026-03-07 whatever zone the
        // machine is set to.
        const QString name
            = Archive::recordFileName(purpose, u"Plan"_qs, utc(2026, 3, 7, 9), c.languages, QTimeZone::utc());
        EXPECT_EQ(folder + u'/' + name, inRoot(c.expected));
    }
}

TEST_F(RecordPlacement, ATakenNameGetsTheFirstFreeNumberFromTwo)
{
    const QString desired = inRoot(u"Meeting_Velmora/Plan.md"_qs);
    EXPECT_EQ(Archive::availableURL(desired), desired);
    put(u"Meeting_Velmora/Plan.md"_qs);
    put(u"Meeting_Velmora/Plan (2).md"_qs);
    put(u"Meeting_Velmora/Plan (3).md"_qs);
    put(u"Meeting_Velmora/Plan (4).md"_qs);
    EXPECT_EQ(Archive::availableURL(desired), inRoot(u"Meeting_Velmora/Plan (5).md"_qs));
    // A dangling link takes its name as well as a file does.
    ASSERT_TRUE(QFile::link(inRoot(u"nowhere"_qs), inRoot(u"Meeting_Velmora/Plan (5).md"_qs)));
    // QFile::exists() follows links and reports a dangling one as absent, so a check built on it
    // alone would hand out number 5 here.
    EXPECT_EQ(Archive::availableURL(desired), inRoot(u"Meeting_Velmora/Plan (6).md"_qs));
    // The predicate adds names that are taken although nothing on disk has them: number 6 is free
    // in the folder, yet the answer moves on to 7.
    const auto reserved
        = [&](const QString& path) { return path == inRoot(u"Meeting_Velmora/Plan (6).md"_qs); };
    EXPECT_EQ(Archive::availableURL(desired, reserved), inRoot(u"Meeting_Velmora/Plan (7).md"_qs));
}

// Which file an archive write goes to, for a record that exists.
TEST_F(RecordPlacement, AWrittenRecordStaysWhileNothingNamesAMoveAndTakesTheNewNameOtherwise)
{
    // The rows share this tree, in which the desired name and number 3 are taken and 2 is free. A
    // move therefore leads to number 2 in row after row, which also holds archiveTargetURL() to
    // answering without creating a file.
    const QString destination = inRoot(u"Work/Meeting"_qs);
    const QString desired = destination + u"/Meeting Notes_New_2026-03-07.md"_qs;
    put(u"Work/Meeting/My own name.md"_qs);
    put(u"Work/Loose.md"_qs);
    put(u"Work/Meeting/Meeting Notes_New_2026-03-07 (3).md"_qs);
    put(u"Other/Meeting/Elsewhere.md"_qs);
    put(u"Work/Meeting/Meeting Notes_New_2026-03-07.md"_qs);

    Archive::ArchiveState tracked;
    tracked.contentSHA256 = u"c0ffee"_qs;
    tracked.sectionSHA256 = LongSessionRecordDocument::SectionHashes {};
    tracked.sectionSHA256->title = titleHash(u"Old"_qs);
    Archive::ArchiveState noHashes;

    struct Case {
        const char* name;
        Archive::ArchiveState state;
        QString current;
        QString writtenTitle;
        // Set when the title was edited in the file itself; the file then keeps its name even
        // though the title hash differs from the stored one.
        bool externalTitleChange;
        bool legacy;
        QString expected;
    };
    const QString renamed = inRoot(u"Work/Meeting/My own name.md"_qs);
    const QString loose = inRoot(u"Work/Loose.md"_qs);
    const QString variant = inRoot(u"Work/Meeting/Meeting Notes_New_2026-03-07 (3).md"_qs);
    const QString elsewhere = inRoot(u"Other/Meeting/Elsewhere.md"_qs);
    const QString next = inRoot(u"Work/Meeting/Meeting Notes_New_2026-03-07 (2).md"_qs);
    // A changed title or a place outside the requested record folder asks for a move. A file
    // already on a numbered form of the desired name stays, otherwise number 3 would hop to the
    // free number 2 just for being rewritten. A legacy record is the exception and leaves even the
    // desired name. Loose.md stays because it is still within Work, though not in the category
    // folder.
    const Case cases[] = {
        { "a renamed file, title unchanged", tracked, renamed, u"Old"_qs, false, false, renamed },
        { "a renamed file, title changed", tracked, renamed, u"New"_qs, false, false, next },
        { "a title the user changed in the file", tracked, renamed, u"New"_qs, true, false, renamed },
        { "moved by the user out of the category folder", tracked, loose, u"Old"_qs, false, false, loose },
        { "in another record folder", tracked, elsewhere, u"Old"_qs, false, false, next },
        { "a numbered variant of the new name", tracked, variant, u"New"_qs, false, false, variant },
        { "already the desired name", tracked, desired, u"New"_qs, false, false, desired },
        { "no section hashes count as a changed title", noHashes, renamed, u"Old"_qs, false, false, next },
        { "a legacy record on the desired name moves to a number", noHashes, desired, u"New"_qs, false, true,
            next },
        { "an unedited legacy record on the desired name stays", noHashes, desired, u"New"_qs, false, false,
            desired },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Archive::ArchiveTargetQuestion question;
        question.desiredURL = desired;
        question.state = c.state;
        question.currentURL = c.current;
        question.externalTitleChanged = c.externalTitleChange;
        question.documentTitleHash = titleHash(c.writtenTitle);
        question.isLegacyRecord = c.legacy;
        question.requestedFolderName = u"Work"_qs;
        question.root = root();
        question.destinationFolder = destination;
        EXPECT_EQ(Archive::archiveTargetURL(question), c.expected);
    }

    // A first write has no current file: the desired name, or its next number.
    Archive::ArchiveTargetQuestion first;
    first.desiredURL = inRoot(u"Meeting_Velmora/Meeting Notes_New_2026-03-07.md"_qs);
    first.root = root();
    first.destinationFolder = inRoot(u"Meeting_Velmora"_qs);
    // The same file name exists under Work/Meeting, but only the destination folder counts, so no
    // number is added.
    EXPECT_EQ(Archive::archiveTargetURL(first), first.desiredURL);
}

// A state with a content hash is not legacy, even if the file was edited. Without one, the file
// text is compared with the rendering, and a marker at the end with the blank lines around it does
// not count as a difference.
TEST(LegacyRecord, OnlyAnUnhashedStateWhoseFileDiffersFromTheRenderingIsLegacy)
{
    const QString rendering = u"# Plan\n\nBody"_qs;
    const QString marker = recordarchivetest::marker();
    Archive::ArchiveState unhashed;
    Archive::ArchiveState hashed;
    hashed.contentSHA256 = u"c0ffee"_qs;
    EXPECT_TRUE(Archive::isLegacyRecord(unhashed, rendering + u" edited"_qs, rendering, marker));
    EXPECT_FALSE(Archive::isLegacyRecord(unhashed, rendering, rendering, marker));
    EXPECT_FALSE(
        Archive::isLegacyRecord(unhashed, rendering + u"\n\n"_qs + marker + u'\n', rendering, marker));
    EXPECT_FALSE(Archive::isLegacyRecord(hashed, rendering + u" edited"_qs, rendering, marker));
}

// The record folder is replaced, the rest of the path is kept, and the category is translated
// between the two areas: Meeting_Velmora/a.md becomes Work/Meeting/a.md, and Work/会议/a.md becomes
// Meeting_Velmora/a.md. A file without a category gains none, so Work/a.md ends up directly in the
// root.
TEST_F(RecordPlacement, AMovedRecordKeepsItsNameAndSwapsCategoryAndDefaultFolders)
{
    ASSERT_TRUE(QDir().mkpath(inRoot(u"个人"_qs)));
    markFolder(u"会议"_qs);
    struct Case {
        QString file; // relative
        std::optional<QString> target;
        std::optional<QString> expected; // relative; none: invalidArchiveState
    };
    // Default folders match without regard to case, as personal_velmora shows. The refused rows
    // lie inside the root but cannot be moved: Short Records, 短录音, a folder starting with a dot,
    // and the root itself.
    const Case cases[] = {
        { u"Meeting_Velmora/a.md"_qs, u"Work"_qs, u"Work/Meeting/a.md"_qs },
        { u"personal_velmora/a.md"_qs, u"Work"_qs, u"Work/Personal/a.md"_qs },
        { u"Work/会议/a.md"_qs, std::nullopt, u"Meeting_Velmora/a.md"_qs },
        { u"Work/Personal/a.md"_qs, std::nullopt, u"Personal_Velmora/a.md"_qs },
        { u"Work/a.md"_qs, std::nullopt, u"a.md"_qs },
        { u"Work/Meeting/sub/a.md"_qs, u"Notes"_qs, u"Notes/Meeting/sub/a.md"_qs },
        { u"a.md"_qs, u"Work"_qs, u"Work/a.md"_qs },
        // An unmarked legacy category in the root is the default area…
        { u"个人/a.md"_qs, u"Work"_qs, u"Work/个人/a.md"_qs },
        // …a marked one is a record folder, dropped when the record leaves.
        { u"会议/a.md"_qs, u"Work"_qs, u"Work/a.md"_qs },
        { u"Short Records/a.md"_qs, u"Work"_qs, std::nullopt },
        { u"短录音"_qs, u"Work"_qs, std::nullopt },
        { u".hidden/a.md"_qs, u"Work"_qs, std::nullopt },
        { QString(), u"Work"_qs, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const auto moved
            = Archive::desiredArchiveURL(c.file.isEmpty() ? root() : inRoot(c.file), c.target, root());
        ASSERT_EQ(moved.has_value(), c.expected.has_value());
        if (moved) {
            EXPECT_EQ(*moved, inRoot(*c.expected));
        } else {
            EXPECT_TRUE(isArchiveError(moved.error(), ArchiveError::invalidArchiveState));
        }
    }
    const auto outside = Archive::desiredArchiveURL(home.root() + u"/Elsewhere/a.md"_qs, u"Work"_qs, root());
    ASSERT_FALSE(outside);
    EXPECT_TRUE(isArchiveError(outside.error(), ArchiveError::unsafeArchivePath));
    // This path starts with the root's own text, so a plain prefix comparison would accept it;
    // only with the dots resolved does it lie outside.
    const auto dotted = Archive::desiredArchiveURL(inRoot(u"../Elsewhere/a.md"_qs), u"Work"_qs, root());
    ASSERT_FALSE(dotted);
    EXPECT_TRUE(isArchiveError(dotted.error(), ArchiveError::unsafeArchivePath));
}

// The path in a session's state is a claim to be proved: the file must exist within the root, be
// Markdown, be no link and carry this session's marker. A claim that fails gives an empty answer,
// not an error.
TEST_F(RecordPlacement, TheCurrentRecordIsTheSessionsOwnVerifiedFileInsideTheRoot)
{
    const QByteArray ownText = "# Plan\n\nBody\n\n" + recordarchivetest::marker().toUtf8() + "\n";
    const QByteArray otherText = "# Plan\n\n"
        + recordarchivetest::marker(u"1D6A1E83-0B2C-4D5E-8F90-A1B2C3D4E5F6"_qs).toUtf8() + "\n";
    put(u"Work/Meeting/own.md"_qs, ownText);
    put(u"Work/Meeting/other.md"_qs, otherText);
    put(u"Work/Meeting/own.txt"_qs, ownText);
    put(u"Work/Meeting/UPPER.MD"_qs, ownText);
    ASSERT_TRUE(QDir().mkpath(home.root() + u"/Outside"_qs));
    writeBytes(home.root() + u"/Outside/own.md"_qs, ownText);
    ASSERT_TRUE(QFile::link(home.root() + u"/Outside"_qs, inRoot(u"Away"_qs)));
    // The alias leads to a valid record inside the root and is still refused, so resolving the
    // link before the check would change the result.
    ASSERT_TRUE(QFile::link(inRoot(u"Work/Meeting/own.md"_qs), inRoot(u"Work/alias.md"_qs)));

    struct Case {
        const char* name;
        QString filePath;
        bool found;
    };
    const Case cases[] = {
        { "its own record", inRoot(u"Work/Meeting/own.md"_qs), true },
        { "an upper-case extension", inRoot(u"Work/Meeting/UPPER.MD"_qs), true },
        { "another session's record", inRoot(u"Work/Meeting/other.md"_qs), false },
        { "not a Markdown file", inRoot(u"Work/Meeting/own.txt"_qs), false },
        { "missing", inRoot(u"Work/Meeting/gone.md"_qs), false },
        { "outside the root", home.root() + u"/Outside/own.md"_qs, false },
        { "leaving the root through a link", inRoot(u"Away/own.md"_qs), false },
        { "the file a link", inRoot(u"Work/alias.md"_qs), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows reuse one session id, so what the previous row left behind is cleared before
        // the next state is set up.
        QDir(base()).removeRecursively();
        const QString session = trackedSession(c.filePath, std::nullopt, kSessionID);
        const std::optional<QString> found = Archive::currentArchiveURL(session, root(), sources);
        EXPECT_EQ(found, c.found ? std::optional<QString>(c.filePath) : std::nullopt);
    }
    // A folder whose name is not a session id has no record.
    const QString unnamed = base() + u"/not-a-session"_qs;
    ASSERT_TRUE(QDir().mkpath(unnamed));
    Archive::ArchiveState state;
    // This is the path the first row accepts, which leaves the folder's name as the only reason
    // for an empty answer.
    state.filePath = inRoot(u"Work/Meeting/own.md"_qs);
    ASSERT_TRUE(Archive::saveState(state, unnamed + u'/' + Archive::stateFileName()));
    EXPECT_EQ(Archive::currentArchiveURL(unnamed, root(), sources), std::nullopt);
}

} // namespace
} // namespace velmora::test
