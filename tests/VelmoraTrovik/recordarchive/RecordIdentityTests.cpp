/*
 * Tests how a rendered record is tied to its session through the marker line at its end. Two ways
 * of reading that marker are set against each other: a lenient scan of the file's tail that
 * reports whichever session is named, and a strict verification that accepts one given session and
 * returns the file's device and inode. The tests write small files below a root and pass their
 * paths to the Archive functions. The later ones cover walking the root for regular files, and the
 * search for every file that carries a session's marker.
 */
#include "VelmoraTrovik/recordarchive/ArchiveFilesTestSupport.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveRecovery.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordIdentity.h"

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using recordarchivetest::kSessionID;
using recordarchivetest::marker;

// Written in upper case like the canonical form, so a mismatch with kSessionID comes from the id
// itself and not from its letter case.
const QString kOtherSession = QStringLiteral("9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D");

// A rendered record of a session: title, one section, the marker.
QString recordText(const QString& sessionID = kSessionID)
{
    // The marker stands on the last line with one newline after it. Tests that append text or a
    // second record rely on that newline to start on a fresh line.
    return QStringLiteral("# Weekly sync\n\n## Summary\n\nWe agreed.\n\n") + marker(sessionID) + u'\n';
}

class RecordIdentity : public ArchiveFilesTest { };

TEST(SessionMarker, TheMarkerNamesTheCanonicalUuidOfTheFolder)
{
    // The folder name is the sole source of the id here: none of these /s/ paths is created by the
    // test, so the marker has to come from the path text.
    const QString lower = kSessionID.toLower();
    EXPECT_EQ(Archive::sessionMarker(u"/s/"_qs + kSessionID), marker(kSessionID));
    // Folders an earlier build named in lower case still get the marker the
    // strict reader accepts.
    EXPECT_EQ(Archive::sessionMarker(u"/s/"_qs + lower), marker(kSessionID));
    // A trailing slash must not turn the last path component into an empty name.
    EXPECT_EQ(Archive::sessionMarker(u"/s/"_qs + lower + u'/'), marker(kSessionID));
    // A folder name that is no UUID gives no marker at all, rather than a marker around the raw
    // name.
    EXPECT_EQ(Archive::sessionMarker(u"/s/not-a-uuid"_qs), std::nullopt);
}

// The first marker in the last 1,024 bytes; only when none lies there
// (another program appended to the record), the one nearest the end
// further back.
TEST_F(RecordIdentity, TheTailScanFindsTheFirstMarkerInTheLast1024BytesElseTheLastOneBefore)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<QString> expected;
    };
    // The sizes below are computed from the marker's own length, so the window cases stay exact if
    // the marker text changes.
    const QByteArray markerBytes = marker().toUtf8();
    // "é" is two bytes; the window of 1,024 starts on its second byte.
    const QByteArray cut = QByteArray(10, 'a') + "é" + QByteArray(1023 - markerBytes.size(), 'b');
    // The window edges in numbers: "just inside" makes a file of exactly 1,024 bytes, so the
    // window starts on the marker's first byte. "Just outside" makes 1,025, which cuts that byte
    // off and forces the search further back. "Cut by the window" leaves the marker's last 10
    // bytes inside, followed by 1,014 others. The appended paragraphs are 13 bytes times 316, or
    // 4,108, just over 4 KiB. A lower case id is reported in upper case, and blanks around the id
    // are dropped.
    const Case cases[] = {
        { "at the end", recordText().toUtf8(), kSessionID },
        { "lower case id", marker(kSessionID.toLower()).toUtf8(), kSessionID },
        { "space after the colon", "x <!-- velmora-session: " + kSessionID.toUtf8() + "\t -->", kSessionID },
        { "not a uuid", "<!-- velmora-session:not-a-uuid -->", std::nullopt },
        { "unclosed", "<!-- velmora-session:" + kSessionID.toUtf8(), std::nullopt },
        { "just outside the window", markerBytes + QByteArray(1024 - markerBytes.size() + 1, '\n'),
            kSessionID },
        { "4 KiB appended after it", recordText().toUtf8() + QByteArray("A paragraph.\n").repeated(316),
            kSessionID },
        { "cut by the window", QByteArray(2000, 'a') + markerBytes + QByteArray(1024 - 10, 'b'), kSessionID },
        { "nearest the end of two far back",
            marker(kOtherSession).toUtf8() + '\n' + markerBytes + QByteArray(5000, '\n'), kSessionID },
        { "a broken marker in the window keeps the answer",
            markerBytes + '\n' + QByteArray(2000, 'a') + "<!-- velmora-session:not-a-uuid -->",
            std::nullopt },
        { "no marker in a long file", QByteArray(70000, 'a'), std::nullopt },
        { "just inside the window", markerBytes + QByteArray(1024 - markerBytes.size(), '\n'), kSessionID },
        { "window starts inside a character", cut + markerBytes, kSessionID },
        { "first of two markers", markerBytes + marker(kOtherSession).toUtf8(), kSessionID },
        { "empty", QByteArray(), std::nullopt },
    };
    // Each pass rewrites the same scan.md, so an answer kept by path from the previous case would
    // show up as a failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = inRoot(QStringLiteral("scan.md"));
        writeBytes(path, c.bytes);
        EXPECT_EQ(Archive::sessionMarkerID(path), c.expected);
    }
    // A path that cannot be read as a file, be it missing or a directory, gives the same empty
    // answer as a file without a marker. Callers cannot tell these cases apart from the result.
    EXPECT_EQ(Archive::sessionMarkerID(inRoot(QStringLiteral("missing.md"))), std::nullopt);
    EXPECT_EQ(Archive::sessionMarkerID(root()), std::nullopt);
}

TEST_F(RecordIdentity, IdentitiesAreReadOfTheExpectedKindOnly)
{
    const QString file = inRoot(QStringLiteral("a.md"));
    writeBytes(file, "x");
    const auto ofFile = Archive::fileIdentity(file, Archive::ItemType::regularFile);
    ASSERT_TRUE(ofFile);
    // The plain stat call gives an independent answer to compare with. The quint64 casts match the
    // width of the identity's fields, whatever width the platform uses for st_ino and st_dev.
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(ofFile->inode, quint64(st.st_ino));
    EXPECT_EQ(ofFile->device, quint64(st.st_dev));

    // The link points at a valid regular file, so an implementation that followed links would
    // accept it. It has to be refused because the identity would belong to the target and not to
    // the item at this path.
    ASSERT_TRUE(QFile::link(file, inRoot(QStringLiteral("link.md"))));
    const std::pair<QString, Archive::ItemType> refused[]
        = { { root(), Archive::ItemType::regularFile }, { file, Archive::ItemType::directory },
              { inRoot(QStringLiteral("link.md")), Archive::ItemType::regularFile } };
    // A root asked for as a file, a file asked for as a directory, and a link all fail with the
    // same archive error.
    for (const auto& [path, type] : refused) {
        SCOPED_TRACE(path.toStdString());
        const auto identity = Archive::fileIdentity(path, type);
        ASSERT_FALSE(identity);
        EXPECT_TRUE(isArchiveError(identity.error(), Archive::ArchiveError::documentIdentityUnverified));
    }
    const auto missing
        = Archive::fileIdentity(inRoot(QStringLiteral("none.md")), Archive::ItemType::regularFile);
    // A missing item is reported as a FileError and not as documentIdentityUnverified, so a caller
    // can tell "nothing there" from "something else there".
    ASSERT_FALSE(missing);
    ASSERT_TRUE(missing.error().as<FileError>());
    EXPECT_TRUE(missing.error().as<FileError>()->isNoSuchFile());
}

TEST_F(RecordIdentity, RecordsAreReadForVerificationUpToTwentyMillionBytesOfUtf8)
{
    const QString limit = inRoot(QStringLiteral("limit.md"));
    // The limit is inclusive: 20,000,000 bytes are still read and one more is refused. With
    // one-byte characters the size of the result equals the number of bytes in the file.
    writeBytes(limit, QByteArray(20'000'000, 'a'));
    const auto read = Archive::readIdentityDocument(limit);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 20'000'000);

    writeBytes(inRoot(QStringLiteral("over.md")), QByteArray(20'000'001, 'a'));
    // The byte 0xE9 opens a three-byte sequence in UTF-8, but a newline follows it, so the text is
    // malformed. It must be refused rather than read with a replacement character.
    writeBytes(inRoot(QStringLiteral("latin1.md")), "caf\xe9\n");
    for (const char* name : { "over.md", "latin1.md" }) {
        SCOPED_TRACE(name);
        const auto refused = Archive::readIdentityDocument(inRoot(QString::fromUtf8(name)));
        ASSERT_FALSE(refused);
        EXPECT_TRUE(isArchiveError(refused.error(), Archive::ArchiveError::documentIdentityUnverified));
    }
}

TEST_F(RecordIdentity, OnlyTheSessionsOwnUnchangedRecordVerifies)
{
    struct Case {
        const char* name;
        QString text;
        bool verifies;
    };
    // Verification is stricter than the tail scan. A lower case marker, which sessionMarkerID
    // accepts, fails here. So does a second marker, even though both name the right session, while
    // plain text after a single marker does no harm.
    const Case cases[] = {
        { "own record", recordText(), true },
        { "another session's", recordText(kOtherSession), false },
        { "marker in lower case", recordText(kSessionID.toLower()), false },
        { "no marker", QStringLiteral("# Weekly sync\n"), false },
        // Another program appended to the record.
        { "text after the marker", recordText() + QStringLiteral("more\n"), true },
        { "a second marker after the marker", recordText() + QStringLiteral("more\n") + recordText(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = inRoot(QStringLiteral("record.md"));
        writeBytes(path, c.text.toUtf8());
        // The session id is passed in upper case throughout, so the lower case row fails on the
        // file's text and not on the argument.
        const auto verified = Archive::verifiedFileIdentity(path, kSessionID);
        EXPECT_EQ(verified.has_value(), c.verifies);
        // On success the value must equal what fileIdentity reports for the same path, so callers
        // can compare the two later to see whether the file was replaced.
        if (verified)
            EXPECT_EQ(*verified, *Archive::fileIdentity(path, Archive::ItemType::regularFile));
        else
            EXPECT_TRUE(isArchiveError(verified.error(), Archive::ArchiveError::documentIdentityUnverified));
    }
}

TEST_F(RecordIdentity, ARecordReplacedWhileItIsReadFailsVerification)
{
    const QString path = inRoot(QStringLiteral("record.md"));
    const QString replacement = inRoot(QStringLiteral(".record.md.new"));
    writeBytes(path, recordText().toUtf8());
    // Both files hold identical text, so no comparison of contents could notice the swap. The
    // inode is what differs.
    writeBytes(replacement, recordText().toUtf8());
    // An editor saving by rename: the same text, another file.
    const auto verified = Archive::verifiedFileIdentity(path, kSessionID, [&] {
        // The callback runs in the middle of the verification. Since rename replaces the target in
        // one step, the path is never empty and the failure cannot come from a missing file. An
        // ASSERT in a lambda leaves just the lambda, so the checks below still run.
        ASSERT_EQ(
            std::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(path).constData()), 0);
    });
    ASSERT_FALSE(verified);
    EXPECT_TRUE(isArchiveError(verified.error(), Archive::ArchiveError::documentIdentityUnverified));
    EXPECT_TRUE(Archive::verifiedFileIdentity(path, kSessionID)) << "the new file itself is the session's";
}

TEST_F(RecordIdentity, ASessionInALowerCaseFolderLoadsListsAndGetsAnUpperCaseMarker)
{
    // The folder keeps its lower case name on disk, while the id read from the manifest is
    // formatted in upper case. The listing must return the path as it is on disk.
    const QString directory = sessionNamed(kSessionID.toLower());
    const auto manifest = storeAt(directory).load();
    ASSERT_TRUE(manifest);
    EXPECT_EQ(UuidText::format(manifest->sessionID), kSessionID);
    EXPECT_TRUE(Store::historySessionDirectories(base(), environment).contains(directory));

    const std::optional<QString> sessionMarker = Archive::sessionMarker(directory);
    ASSERT_TRUE(sessionMarker);
    const QString path = inRoot(QStringLiteral("record.md"));
    writeBytes(path, (QStringLiteral("# Weekly sync\n\n") + *sessionMarker + u'\n').toUtf8());
    // Closes the loop: a marker made from the lower case folder name must satisfy the strict check
    // against the manifest's id.
    EXPECT_TRUE(Archive::verifiedFileIdentity(path, UuidText::format(manifest->sessionID)));
    EXPECT_EQ(Archive::sessionMarkerID(path), kSessionID);
}

TEST_F(RecordIdentity, RegularFilesLeaveOutHiddenItemsAndLinks)
{
    writeBytes(inRoot(QStringLiteral("a.md")), "a");
    writeBytes(inRoot(QStringLiteral("Work/b.md")), "b");
    writeBytes(inRoot(QStringLiteral("Work/Deep/c.md")), "c");
    writeBytes(inRoot(QStringLiteral(".trash/d.md")), "d");
    writeBytes(inRoot(QStringLiteral(".hidden.md")), "e");
    ASSERT_TRUE(QFile::link(inRoot(QStringLiteral("a.md")), inRoot(QStringLiteral("Work/link.md"))));
    // The comparison is sensitive to order: in each folder the contents of subfolders come before
    // the folder's own files. The hidden folder is skipped with all it holds, and so are the
    // hidden file and the link.
    EXPECT_EQ(Archive::regularFiles(root()),
        (QStringList { inRoot(u"Work/Deep/c.md"_qs), inRoot(u"Work/b.md"_qs), inRoot(u"a.md"_qs) }));
    // A missing folder gives an empty list and no error, the same as an empty folder.
    // isReadableDirectory below is what separates the two.
    EXPECT_TRUE(Archive::regularFiles(inRoot(QStringLiteral("missing"))).isEmpty());

    EXPECT_TRUE(Archive::isReadableDirectory(inRoot(QStringLiteral("Work"))));
    EXPECT_FALSE(Archive::isReadableDirectory(inRoot(QStringLiteral("a.md"))));
    EXPECT_FALSE(Archive::isReadableDirectory(inRoot(QStringLiteral("missing"))));
}

// One reading of the root's markers answers every session as the walk of
// each would: the Markdown files that carry its marker, none in a hidden
// folder or under another extension, none for a session no file names, the
// walk's failure for a root that is gone; and after a folder of the root
// was renamed, the files where they are now.
TEST_F(RecordIdentity, OneReadingOfTheMarkersAnswersEverySessionAsItsOwnWalkWould)
{
    const QString third = QStringLiteral("1B2C3D4E-5F60-4A7B-8C9D-0E1F2A3B4C5D");
    const QString unnamed = QStringLiteral("2C3D4E5F-6071-4B8C-9DAE-1F2A3B4C5D6E");
    writeBytes(inRoot(u"a.md"_qs), recordText().toUtf8());
    writeBytes(inRoot(u"Folder/b.md"_qs), recordText().toUtf8());
    writeBytes(inRoot(u"Folder/c.md"_qs), recordText(kOtherSession).toUtf8());
    writeBytes(inRoot(u".RecentlyDeleted/d.md"_qs), recordText(kOtherSession).toUtf8());
    writeBytes(inRoot(u"e.txt"_qs), recordText(kOtherSession).toUtf8());
    // The upper case extension checks that .MD counts as Markdown.
    writeBytes(inRoot(u"F.MD"_qs), recordText(third).toUtf8());
    // The order of the candidates is not part of what is tested, so both sides are compared
    // sorted. A failed result is recorded with its message and then treated as an empty list.
    const auto sorted = [](const velmora::Result<QStringList>& files) {
        EXPECT_TRUE(files) << (files ? std::string() : files.error().message(AppLanguage::en).toStdString());
        QStringList list = files.value_or(QStringList());
        list.sort();
        return list;
    };
    // The lists are in the order that sort() gives. It compares character codes, so the capital F
    // of Folder comes before the small a of a.md.
    const std::pair<QString, QStringList> expected[] = {
        { kSessionID, { inRoot(u"Folder/b.md"_qs), inRoot(u"a.md"_qs) } },
        { kOtherSession, { inRoot(u"Folder/c.md"_qs) } },
        { third, { inRoot(u"F.MD"_qs) } },
        { unnamed, {} },
    };
    // One object serves all the sessions and the calls after the rename, so anything it keeps
    // between calls is put to the test.
    Archive::RecordMarkers markers;
    for (const auto& [session, files] : expected) {
        SCOPED_TRACE(session.toStdString());
        EXPECT_EQ(sorted(markers.candidates(root(), session)), files);
        EXPECT_EQ(sorted(Archive::markedRecordCandidates(root(), session)), files);
    }

    // The same object is asked again after the rename. Paths remembered from the first reading
    // would still say Folder/ and fail here.
    ASSERT_TRUE(QDir().rename(inRoot(u"Folder"_qs), inRoot(u"Renamed"_qs)));
    const QStringList moved { inRoot(u"Renamed/b.md"_qs), inRoot(u"a.md"_qs) };
    EXPECT_EQ(sorted(markers.candidates(root(), kSessionID)), moved);
    EXPECT_EQ(sorted(markers.candidates(root(), kOtherSession)), QStringList { inRoot(u"Renamed/c.md"_qs) });

    const QString gone = root() + u"-gone"_qs;
    const auto fromPass = markers.candidates(gone, kSessionID);
    const auto fromWalk = Archive::markedRecordCandidates(gone, kSessionID);
    // A root that is gone must be a failure and not an empty list, since an empty list means that
    // no record carries the marker.
    ASSERT_FALSE(fromPass);
    ASSERT_FALSE(fromWalk);
    EXPECT_TRUE(fromPass.error().is(Archive::ArchiveError::recordsUnavailableForDeletion));
    EXPECT_TRUE(fromWalk.error().is(Archive::ArchiveError::recordsUnavailableForDeletion));
}

} // namespace
} // namespace velmora::test
