/*
 * Exercises the receipts that make a folder deletion recoverable. Recovery::prepare records a
 * marked folder in a JSON file inside a store chosen by the records root, load reads the whole
 * store back, restoreMarker recreates a missing marker, and protectedNames combines the last two.
 * Each test starts with the marked folders Work and Trips, breaks one thing on disk and checks
 * both the error code and what was left untouched. A receipt counts only for the folder and marker
 * file it recorded, so several tests swap those for lookalikes with the same name or bytes.
 */
#include "VelmoraTrovik/recordarchive/ArchiveFilesTestSupport.h"

#include "VelmoraTrovik/records/bridge/LongSessionFolderDeletionRecovery.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/json/JsonWriter.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Recovery = LongSessionFolderDeletionRecovery;

class FolderDeletionRecovery : public ArchiveFilesTest {
protected:
    // Both folders need the exact marker content, because prepare refuses a folder whose marker
    // bytes differ. A fatal failure here makes GoogleTest skip the test body.
    void SetUp() override
    {
        ArchiveFilesTest::SetUp();
        for (const char* name : { "Work", "Trips" }) {
            ASSERT_TRUE(QDir().mkpath(inRoot(QString::fromUtf8(name))));
            writeBytes(markerOf(QString::fromUtf8(name)), Archive::configuredFolderMarkerContent());
        }
    }

    // The fixture only names this directory and never creates it, so tests can check that prepare
    // makes it with the right mode or put a link in its place.
    QString recovery() const
    {
        return home.dataHome() + QStringLiteral("/Velmora/") + Recovery::recoveryDirectoryName();
    }
    QString markerOf(const QString& folder) const
    {
        return inRoot(folder) + u'/' + Archive::configuredFolderMarkerFileName();
    }

    // ASSERT macros need a function returning void, so a failure is only recorded here and an
    // empty Pending is returned. The test then carries on, and its later checks may fail as a
    // consequence.
    Recovery::Pending prepared(const QString& folder)
    {
        const auto pending = Recovery::prepare(root(), inRoot(folder), root(), recovery());
        EXPECT_TRUE(pending) << (pending ? "" : pending.error().message(AppLanguage::en).toStdString());
        return pending.value_or(Recovery::Pending {});
    }

    // The result is nullopt when the error is not a file error, which is how the JSON reader's own
    // errors show up in these tests.
    static std::optional<FileErrorCode> codeOf(const Error& error) { return fileCodeOf(error); }
};

TEST_F(FolderDeletionRecovery, RootsShareAStoreExactlyWhenTheyAreTheSameFolder)
{
    // A symbolic link and a path through ".." both lead to the same directory, so both must select
    // the same store. Otherwise a receipt written under one spelling of the root would go unseen
    // under another.
    const QString linked = home.root() + QStringLiteral("/LinkedRecords");
    ASSERT_TRUE(QFile::link(root(), linked));
    const QString store = Recovery::store(root(), recovery());
    EXPECT_EQ(Recovery::store(linked, recovery()), store);
    // This path resolves only because SetUp created Work.
    EXPECT_EQ(Recovery::store(root() + QStringLiteral("/Work/.."), recovery()), store);
    EXPECT_NE(Recovery::store(inRoot(QStringLiteral("Work")), recovery()), store);
    // The name is 32 bytes in lower-case hex, so its length does not depend on how long the root
    // path is.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(QFileInfo(store).fileName()).hasMatch());
    EXPECT_FALSE(QFileInfo::exists(recovery())) << "naming the store creates nothing";
}

TEST_F(FolderDeletionRecovery, APreparedReceiptIsPrivateVerifiedAndLoadsBack)
{
    const Recovery::Pending pending = prepared(QStringLiteral("Work"));
    const QString store = Recovery::store(root(), recovery());
    // The file name is the operation ID in the exact spelling UuidText::format gives. Load checks
    // that spelling, including letter case.
    EXPECT_EQ(
        pending.url, store + u'/' + UuidText::format(pending.entry.operationID) + QStringLiteral(".json"));
    EXPECT_EQ(readBytes(pending.url), pending.bytes);
    // Only the owner may read the receipt, and the two directories above it are closed to others
    // as well.
    EXPECT_EQ(modeOf(pending.url), 0600u);
    EXPECT_EQ(modeOf(store), 0700u);
    EXPECT_EQ(modeOf(recovery()), 0700u);
    EXPECT_EQ(pending.entry.sourceName, u"Work"_qs);
    EXPECT_EQ(pending.entry.rootPath, Recovery::canonicalPath(root()));
    EXPECT_EQ(pending.entry.markerData, Archive::configuredFolderMarkerContent());
    // The identity names the marker file itself, not just its content. A new file with equal bytes
    // has another identity, which the restore tests below rely on.
    EXPECT_EQ(*Recovery::Identity::read(markerOf(u"Work"_qs), false), pending.entry.markerIdentity);
    // Pins the stored form of the marker bytes. The round trip below would still pass if writer
    // and reader changed their encoding together, but older receipts would stop loading.
    EXPECT_TRUE(pending.bytes.contains(R"("markerData":"dmVsbW9yYS1jb25maWd1cmVkLWZvbGRlci12MQo=")"));

    const auto loaded = Recovery::load(root(), recovery());
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), 1);
    EXPECT_EQ(loaded->first(), pending);
}

TEST_F(FolderDeletionRecovery, OneOperationPerFolderIsPending)
{
    // The first receipt for Work blocks a second one for Work, while Trips can still get its own.
    // The limit is per folder, not per store.
    prepared(QStringLiteral("Work"));
    const auto again = Recovery::prepare(root(), inRoot(u"Work"_qs), root(), recovery());
    ASSERT_FALSE(again);
    EXPECT_EQ(codeOf(again.error()), FileErrorCode::NSFileWriteFileExistsError);
    prepared(QStringLiteral("Trips"));
    EXPECT_EQ(Recovery::load(root(), recovery())->size(), 2);
}

TEST_F(FolderDeletionRecovery, AFolderWhoseMarkerWasEditedGetsNoReceipt)
{
    // The marker file still exists but its bytes no longer match, so the answer is a corrupt-file
    // error and not a missing-file one.
    writeBytes(markerOf(u"Work"_qs), "velmora-configured-folder-v1");
    const auto pending = Recovery::prepare(root(), inRoot(u"Work"_qs), root(), recovery());
    ASSERT_FALSE(pending);
    EXPECT_EQ(codeOf(pending.error()), FileErrorCode::NSFileReadCorruptFileError);
    // The refusal comes before anything is stored, and loading with no receipts succeeds with an
    // empty list.
    EXPECT_TRUE(Recovery::load(root(), recovery())->isEmpty());
}

TEST_F(FolderDeletionRecovery, OneBadFileInTheStoreFailsEveryLoadAndPrepare)
{
    const Recovery::Pending pending = prepared(QStringLiteral("Work"));
    const QString store = Recovery::store(root(), recovery());
    // Each altered entry below is a copy of a valid one with a fresh operation ID. This one stays
    // valid inside, and only the letter case of its file name will be wrong.
    Recovery::Entry lowerNamed = pending.entry;
    lowerNamed.operationID = QUuid::createUuid();
    const QByteArray lowerBytes = *JsonWriter::write(lowerNamed.toJson(), {});
    Recovery::Entry otherRoot = pending.entry;
    otherRoot.operationID = QUuid::createUuid();
    otherRoot.rootPath = home.root();
    Recovery::Entry foreignMarker = pending.entry;
    foreignMarker.operationID = QUuid::createUuid();
    foreignMarker.markerData = "other\n";
    Recovery::Entry unsafeName = pending.entry;
    unsafeName.operationID = QUuid::createUuid();
    unsafeName.sourceName = u".."_qs;
    Recovery::Entry newer = pending.entry;
    newer.operationID = QUuid::createUuid();
    newer.version = 2;
    // Names the file after the entry's own ID, so the name check passes and the altered field is
    // what load has to catch.
    const auto fileOf = [&](const Recovery::Entry& entry) {
        return std::pair { UuidText::format(entry.operationID) + QStringLiteral(".json"),
            *JsonWriter::write(entry.toJson(), {}) };
    };
    // A receipt padded with white space to more than the cap.
    QByteArray oversized = pending.bytes;
    // Brings the file to one byte over the cap. With a cap of 16,384 and a receipt of 500 bytes
    // this adds 15,885 spaces, and trailing white space leaves the JSON valid.
    oversized.append(QByteArray(Recovery::kReceiptMaxBytes + 1 - oversized.size(), ' '));

    struct Case {
        const char* name;
        QString file;
        QByteArray bytes;
        // Empty means the expected error comes from the JSON reader and carries no file error
        // code.
        std::optional<FileErrorCode> code;
    };
    // The two hidden files show the order of the checks. The one holding "x" fails in the JSON
    // reader, while the one with valid receipt bytes gets as far as being refused as corrupt.
    const Case cases[] = {
        { "a stray hidden file", u".DS_Store"_qs, "x", std::nullopt },
        { "a stray hidden copy of a receipt", u".copy.json"_qs, pending.bytes,
            FileErrorCode::NSFileReadCorruptFileError },
        { "a lower-case name", UuidText::format(lowerNamed.operationID).toLower() + QStringLiteral(".json"),
            lowerBytes, FileErrorCode::NSFileReadCorruptFileError },
        { "another root's receipt", fileOf(otherRoot).first, fileOf(otherRoot).second,
            FileErrorCode::NSFileReadCorruptFileError },
        { "foreign marker bytes", fileOf(foreignMarker).first, fileOf(foreignMarker).second,
            FileErrorCode::NSFileReadCorruptFileError },
        { "an unsafe folder name", fileOf(unsafeName).first, fileOf(unsafeName).second,
            FileErrorCode::NSFileReadCorruptFileError },
        { "another version", fileOf(newer).first, fileOf(newer).second,
            FileErrorCode::NSFileReadCorruptFileError },
        { "16,385 bytes", UuidText::format(pending.entry.operationID) + QStringLiteral(".json.big"),
            oversized, FileErrorCode::NSFileReadCorruptFileError },
        { "not JSON", UuidText::format(QUuid::createUuid()) + QStringLiteral(".json"), "{", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = store + u'/' + c.file;
        // One bad file is planted at a time next to the valid Work receipt and removed at the end
        // of the round, so each case is judged alone.
        writeBytes(path, c.bytes);
        const auto loaded = Recovery::load(root(), recovery());
        ASSERT_FALSE(loaded);
        EXPECT_EQ(codeOf(loaded.error()), c.code);
        if (!c.code) {
            EXPECT_TRUE(loaded.error().as<JsonReadError>()) << "not JSON: the reader's own error";
        }
        // Trips has a good marker and no receipt, so only the bad file in the store can be the
        // reason for this refusal.
        EXPECT_FALSE(Recovery::prepare(root(), inRoot(u"Trips"_qs), root(), recovery()));
        // Here nullopt means the names could not be determined. It must stay distinct from an
        // empty set, which says that nothing is pending.
        EXPECT_EQ(Recovery::protectedNames(root(), recovery()), std::nullopt);
        ASSERT_TRUE(QFile::remove(path));
    }
    // With the last bad file gone the store loads again, so the failed calls did not damage the
    // valid receipt.
    EXPECT_TRUE(Recovery::load(root(), recovery()));
}

TEST_F(FolderDeletionRecovery, AReceiptOfExactlyTheCapIsRead)
{
    const Recovery::Pending pending = prepared(QStringLiteral("Work"));
    QByteArray padded = pending.bytes;
    // The cap is inclusive. A receipt of 500 bytes gets 15,884 spaces here and ends at exactly
    // 16,384, one less than the refused size above.
    padded.append(QByteArray(Recovery::kReceiptMaxBytes - padded.size(), ' '));
    ASSERT_TRUE(QFile::remove(pending.url));
    writeBytes(pending.url, padded);
    const auto loaded = Recovery::load(root(), recovery());
    ASSERT_TRUE(loaded) << loaded.error().message(AppLanguage::en).toStdString();
    // The bytes are those read from the file, padding included, not the entry written out again.
    EXPECT_EQ(loaded->first().bytes, padded);
}

TEST_F(FolderDeletionRecovery, ALinkedRecoveryDirectoryIsRefused)
{
    const QString real = home.root() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(real));
    // Only the parent is created, so the link can take the recovery directory's own name.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(recovery()).path()));
    // The target is an ordinary, usable directory, so it is the link itself that causes the
    // refusal.
    ASSERT_TRUE(QFile::link(real, recovery()));
    const auto loaded = Recovery::load(root(), recovery());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(codeOf(loaded.error()), FileErrorCode::NSFileReadUnknownError);
    EXPECT_FALSE(Recovery::prepare(root(), inRoot(u"Work"_qs), root(), recovery()));
    // Prepare must not have written through the link before failing.
    EXPECT_TRUE(entriesOf(real).isEmpty());
}

TEST_F(FolderDeletionRecovery, AMissingMarkerIsPutBackOnceAndOnlyIntoTheRecordedFolder)
{
    const Recovery::Pending pending = prepared(QStringLiteral("Work"));
    const QString marker = markerOf(u"Work"_qs);

    // Still the original: nothing to do.
    ASSERT_TRUE(Recovery::restoreMarker(pending, root()));
    // The same identity shows the marker was left alone and not replaced by an equal copy.
    EXPECT_EQ(*Recovery::Identity::read(marker, false), pending.entry.markerIdentity);

    ASSERT_TRUE(QFile::remove(marker));
    const auto restored = Recovery::restoreMarker(pending, root());
    ASSERT_TRUE(restored) << restored.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(readBytes(marker), Archive::configuredFolderMarkerContent());
    EXPECT_EQ(modeOf(marker), 0600u);

    // The restored marker is a new file: the receipt does not name it.
    const auto second = Recovery::restoreMarker(pending, root());
    ASSERT_FALSE(second);
    // Repeating a restore is therefore an error and not a silent success, even though the bytes
    // are right.
    EXPECT_EQ(codeOf(second.error()), FileErrorCode::NSFileWriteFileExistsError);
}

TEST_F(FolderDeletionRecovery, AMarkerSomeoneElseWroteIsKept)
{
    const Recovery::Pending pending = prepared(QStringLiteral("Work"));
    const QString marker = markerOf(u"Work"_qs);
    ASSERT_TRUE(QFile::remove(marker));
    // An existing file at the marker's path is never overwritten, whatever it holds. The restore
    // fails and the other bytes survive.
    writeBytes(marker, "theirs\n");
    const auto restored = Recovery::restoreMarker(pending, root());
    ASSERT_FALSE(restored);
    EXPECT_EQ(codeOf(restored.error()), FileErrorCode::NSFileWriteFileExistsError);
    EXPECT_EQ(readBytes(marker), QByteArray("theirs\n"));
}

TEST_F(FolderDeletionRecovery, AFolderMadeAgainUnderTheSameNameIsNotWrittenInto)
{
    const Recovery::Pending pending = prepared(QStringLiteral("Work"));
    // The new folder exists beside the old one first, so it cannot get the
    // old one's file number.
    ASSERT_TRUE(QDir().mkpath(inRoot(u"Work-new"_qs)));
    ASSERT_TRUE(QDir(inRoot(u"Work"_qs)).removeRecursively());
    // The new Work has no marker, so a restore that trusted the name alone would write one into a
    // folder the receipt never recorded.
    ASSERT_TRUE(QDir().rename(inRoot(u"Work-new"_qs), inRoot(u"Work"_qs)));

    const auto restored = Recovery::restoreMarker(pending, root());
    ASSERT_FALSE(restored);
    EXPECT_EQ(codeOf(restored.error()), FileErrorCode::NSFileReadUnknownError);
    EXPECT_TRUE(entriesOf(inRoot(u"Work"_qs)).isEmpty());

    Recovery::Pending foreignRoot = pending;
    // The receipt must also name the root it is used with. A differing rootPath is refused with
    // the same code as a replaced folder.
    foreignRoot.entry.rootPath = home.root();
    const auto elsewhere = Recovery::restoreMarker(foreignRoot, root());
    ASSERT_FALSE(elsewhere);
    EXPECT_EQ(codeOf(elsewhere.error()), FileErrorCode::NSFileReadUnknownError);
}

TEST_F(FolderDeletionRecovery, ProtectedNamesRestoreWhatTheyCanAndNameEveryPendingFolder)
{
    prepared(QStringLiteral("Work"));
    const Recovery::Pending trips = prepared(QStringLiteral("Trips"));
    ASSERT_TRUE(QFile::remove(markerOf(u"Work"_qs)));
    // Trips can no longer be proven the recorded folder.
    ASSERT_TRUE(QDir().mkpath(inRoot(u"Trips-new"_qs)));
    ASSERT_TRUE(QDir(inRoot(u"Trips"_qs)).removeRecursively());
    ASSERT_TRUE(QDir().rename(inRoot(u"Trips-new"_qs), inRoot(u"Trips"_qs)));

    // The names come back in lower case, so Trips is reported as trips. Trips is listed although
    // its marker could not be restored, because a pending folder stays protected either way.
    EXPECT_EQ(Recovery::protectedNames(root(), recovery()), (std::set<QString> { u"trips"_qs, u"work"_qs }));
    // Asking for the names has a side effect: it restores the marker where the folder can still be
    // proven.
    EXPECT_EQ(readBytes(markerOf(u"Work"_qs)), Archive::configuredFolderMarkerContent());
    EXPECT_FALSE(QFileInfo::exists(markerOf(u"Trips"_qs)));
    EXPECT_EQ(Recovery::load(root(), recovery())->size(), 2) << "receipts are never removed here";
    // The Work folder used as a root selects another store. Having no receipts there gives an
    // empty set, not nullopt.
    EXPECT_EQ(Recovery::protectedNames(inRoot(u"Work"_qs), recovery()), std::set<QString>())
        << "another root has no receipts";
}

TEST_F(FolderDeletionRecovery, AReceiptOfAKilledProcessIsFoundAndItsMarkerRestored)
{
    QProcess child;
    // The helper takes the same four arguments as prepare, in the same order, and prints the
    // receipt's path on standard output.
    child.start(QStringLiteral(VELMORA_TEST_PROGRAMS_DIR "/prepare_folder_receipt"),
        { root(), inRoot(u"Work"_qs), root(), recovery() });
    ASSERT_TRUE(child.waitForFinished(60'000));
    // The child has to die abnormally. After a normal exit, its own clean-up code could have run,
    // and the test would no longer show that a receipt survives a killed process.
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();
    const QString url = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
    ASSERT_FALSE(url.isEmpty());

    // The deletion the child began had removed the marker already.
    ASSERT_TRUE(QFile::remove(markerOf(u"Work"_qs)));
    EXPECT_EQ(Recovery::protectedNames(root(), recovery()), (std::set<QString> { u"work"_qs }));
    EXPECT_EQ(readBytes(markerOf(u"Work"_qs)), Archive::configuredFolderMarkerContent());
    const auto loaded = Recovery::load(root(), recovery());
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), 1);
    // Matching the printed path proves that the loaded receipt is the child's and was not written
    // by this process.
    EXPECT_EQ(loaded->first().url, url);
    EXPECT_EQ(loaded->first().entry.sourceName, u"Work"_qs);
}

} // namespace
} // namespace velmora::test
