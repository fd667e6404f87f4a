/*
 * Checks how the gate deletes the application's own working files, the records link on the desktop
 * and the recovery receipts. The tests arrange files on disk, call a static removal method of Gate
 * with m_files as its file layer, and then compare the returned result, the presence of the path
 * and the lines in m_log. The fixture state outlives a table row, so the loops clear the log and,
 * where rows share a path, the leftovers of the row before. m_files is also the lever for trouble:
 * its hooks run code around attribute reads, and its errno fields make an unlink fail.
 */
#include "VelmoraBase/hash/Sha256.h"

#include "SafetyTestSupport.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

using namespace velmora;
using namespace velmora::test;

namespace {

using Purpose = Gate::WorkFilePurpose;
const QString kUuid = QStringLiteral("0a1b2c3d-4e5f-6789-abcd-ef0123456789");
// These 16 bytes are both what the tests put on disk and what they hand to the gate as the
// expected content, unless a case is about a mismatch.
const QByteArray kBytes = QByteArrayLiteral("{\"pending\":true}");

class WorkFileTest : public SafetyGateTest {
protected:
    // Composes the path without creating the folder; a test that needs the folder to exist without
    // a file in it has to call makeDir first.
    QString session() const { return at("sessions/") + kUuid; }
    QString journal() const { return session() + "/continuation.json"; }
};

TEST_F(WorkFileTest, PurposesAdmitOnlyTheirNamesAndPlaces)
{
    // Capital digits are deliberate: the partial download stem is accepted in capitals, while the
    // markdown row with md.toUpper() is refused.
    const QString hex = QString(64, QLatin1Char('F'));
    const QString md = Sha256::hexDigest(kBytes);
    struct Case {
        const char* name;
        QString path;
        Purpose purpose;
        bool admitted;
    };
    // Most refusals stay one step away from an admitted row, so it is clear which rule refuses.
    // The non-hex stem, for example, is 63 digits plus "g": its length of 64 is right and the
    // character alone is wrong. The batch rows share one name and differ in the folder, and
    // "Note.MD" shows that the case of the markdown extension does not matter.
    const Case cases[] = {
        { "migration copy", at("x/.velmora-migration-") + kUuid, { Purpose::Kind::temporaryCopy, {} }, true },
        { "short copy", at("x/.velmora-short-copy-") + kUuid, { Purpose::Kind::temporaryCopy, {} }, true },
        { "copy with a tail", at("x/.velmora-migration-") + kUuid + "x", { Purpose::Kind::temporaryCopy, {} },
            false },
        { "analysis batch", at("analysis-batches/.") + kUuid + ".tmp", { Purpose::Kind::temporaryCopy, {} },
            true },
        { "batch name elsewhere", at("batches/.") + kUuid + ".tmp", { Purpose::Kind::temporaryCopy, {} },
            false },
        { "journal in a session", journal(), { Purpose::Kind::continuationJournal, {} }, true },
        { "journal elsewhere", at("notes/continuation.json"), { Purpose::Kind::continuationJournal, {} },
            false },
        { "pending archive", session() + "/record-archive-pending.json",
            { Purpose::Kind::recordArchivePending, {} }, true },
        { "presentation state", session() + "/record-presentation.json",
            { Purpose::Kind::recordArchiveState, {} }, true },
        { "clean text", session() + "/clean.txt", { Purpose::Kind::cleanTextFile, {} }, true },
        { "raw text is not clean text", session() + "/raw.txt", { Purpose::Kind::cleanTextFile, {} }, false },
        { "partial download", at(".velmora-modelscope/") + hex + ".partial",
            { Purpose::Kind::modelScopePartialDownload, {} }, true },
        { "63-digit stem", at(".velmora-modelscope/") + hex.left(63) + ".partial",
            { Purpose::Kind::modelScopePartialDownload, {} }, false },
        { "65-digit stem", at(".velmora-modelscope/") + hex + "0.partial",
            { Purpose::Kind::modelScopePartialDownload, {} }, false },
        { "non-hex stem", at(".velmora-modelscope/") + hex.left(63) + "g.partial",
            { Purpose::Kind::modelScopePartialDownload, {} }, false },
        { "other folder", at("downloads/") + hex + ".partial",
            { Purpose::Kind::modelScopePartialDownload, {} }, false },
        { "markdown with its digest", at("lib/Note.MD"), Purpose::verifiedMarkdown(md), true },
        { "digest in capitals", at("lib/Note.md"), Purpose::verifiedMarkdown(md.toUpper()), false },
        { "digest of other bytes", at("lib/Note.md"),
            Purpose::verifiedMarkdown(Sha256::hexDigest(QByteArray("x"))), false },
    };
    for (const Case& c : cases) {
        // The file exists and holds exactly the expected bytes in every row, refused ones
        // included. A refusal can therefore come from the purpose alone, not from absence or
        // differing content.
        writeFile(c.path, kBytes);
        m_log.clear();
        const auto result = Gate::removeVerifiedWorkFile(c.path, kBytes, c.purpose, m_files);
        EXPECT_EQ(bool(result), c.admitted) << c.name;
        EXPECT_EQ(present(c.path), !c.admitted) << c.name;
        // Stops before first() is called on an empty list. It also pins that one call publishes
        // one line, which is why the log is cleared after the file is arranged.
        ASSERT_EQ(m_log.lines().size(), 1u) << c.name;
        const QString line = m_log.texts().first();
        EXPECT_TRUE(c.admitted ? line.contains("outcome=removed")
                               : line.contains("reason=work-file-purpose-not-allowlisted"))
            << c.name << ": " << line.toStdString();
        // An admitted result carries no error, so error() is read for the refused rows only.
        if (!c.admitted) {
            EXPECT_TRUE(isFileError(result.error(), FileErrorCode::NSFileWriteNoPermissionError)) << c.name;
        }
    }
}

TEST_F(WorkFileTest, FolderMarkerPurposeAdmitsOnlyTheMarkerWithItsExactBytes)
{
    const QByteArray marker = LongSessionRecordArchive::configuredFolderMarkerContent();
    // Pins the length of the marker, so a change to its content shows up here first. The last row
    // below drops one byte and therefore offers 28.
    ASSERT_EQ(marker.size(), 29);
    const Purpose purpose { Purpose::Kind::recordFolderMarker, {} };
    struct Case {
        const char* name;
        QString path;
        QByteArray bytes; // on disk and expected alike
        bool admitted;
    };
    // Name and bytes must both be right: the refused rows keep one of them and spoil the other.
    // The same bytes go to disk and to the gate, so comparing the file with the caller's
    // expectation would succeed in every row and cannot be what refuses.
    const Case cases[] = {
        { "the marker of a folder", at("Records/Clients/.velmora-record-folder"), marker, true },
        { "marker name with other bytes", at("Records/Clients/.velmora-record-folder"), kBytes, false },
        { "marker bytes under another name", at("Records/Clients/notes.txt"), marker, false },
        { "marker name in another case", at("Records/Clients/.Velmora-Record-Folder"), marker, false },
        { "marker bytes without the line feed", at("Records/Clients/.velmora-record-folder"), marker.chopped(1),
            false },
    };
    for (const Case& c : cases) {
        writeFile(c.path, c.bytes);
        m_log.clear();
        const auto result = Gate::removeVerifiedWorkFile(c.path, c.bytes, purpose, m_files);
        EXPECT_EQ(bool(result), c.admitted) << c.name;
        EXPECT_EQ(present(c.path), !c.admitted) << c.name;
        if (!c.admitted) {
            EXPECT_TRUE(isFileError(result.error(), FileErrorCode::NSFileWriteNoPermissionError)) << c.name;
            // A refused file is still there, and several rows reuse its path. On a volume that
            // ignores case, the row with the capitalised name would also meet the earlier entry
            // and keep its old spelling.
            QFile::remove(c.path);
        }
    }
}

TEST_F(WorkFileTest, AbsentFileOfAnAdmittedPurposeIsDone)
{
    // The session folder exists and the journal does not, so the missing file is the one thing the
    // gate finds out of the ordinary.
    makeDir(session());
    EXPECT_TRUE(
        Gate::removeVerifiedWorkFile(journal(), kBytes, { Purpose::Kind::continuationJournal, {} }, m_files));
    // Success is reported with outcome=missing instead of outcome=removed, so the log still tells
    // a deletion from a file that was already gone.
    EXPECT_EQ(m_log.texts(),
        QStringList { "ExecuteSafetyGate: ok mode=permanent outcome=missing path=" + journal() });
    // A refused purpose throws even when nothing is there.
    EXPECT_FALSE(Gate::removeVerifiedWorkFile(
        at("x/continuation.json"), kBytes, { Purpose::Kind::continuationJournal, {} }, m_files));
}

TEST_F(WorkFileTest, FileThatIsNotExactlyTheCallersIsRefusedAndStays)
{
    struct Case {
        const char* name;
        std::function<void(const QString& path)> arrange;
        QByteArray expected;
    };
    // The path and purpose are an admitted pair in all rows, so the refusal has to come from
    // inspecting the file itself. The link row points at a file with exactly the expected bytes; a
    // check that followed the link would be satisfied.
    const Case cases[] = {
        { "a link to the expected file",
            [&](const QString& path) {
                writeFile(at("real.json"), kBytes);
                makeLink(at("real.json"), path);
            },
            kBytes },
        { "one byte longer", [](const QString& path) { writeFile(path, kBytes + "!"); }, kBytes },
        { "same size, one byte differs",
            [](const QString& path) {
                QByteArray changed = kBytes;
                // Index 3 is the first "e" of "pending", so the content becomes {"pXnding":true}.
                // It is still 16 bytes long, which a comparison of sizes would let through; the
                // bytes have to be compared.
                changed[3] = 'X';
                writeFile(path, changed);
            },
            kBytes },
    };
    for (const Case& c : cases) {
        // The gate leaves refused entries in place, so the folder is emptied before the next row.
        // A link left from the first row could otherwise carry the next write through to
        // real.json.
        QDir(session()).removeRecursively();
        c.arrange(journal());
        m_log.clear();
        const auto result = Gate::removeVerifiedWorkFile(
            journal(), c.expected, { Purpose::Kind::continuationJournal, {} }, m_files);
        ASSERT_FALSE(result) << c.name;
        EXPECT_TRUE(isFileError(result.error(), FileErrorCode::NSFileWriteNoPermissionError)) << c.name;
        EXPECT_TRUE(present(journal())) << c.name;
        ASSERT_EQ(m_log.lines().size(), 1u) << c.name;
        EXPECT_TRUE(m_log.texts().first().contains("reason=verified-work-cleanup-refused")) << c.name;
    }
    // The destination of the link from the first row keeps its content: neither the link nor what
    // it points at was altered by the refusal.
    EXPECT_EQ(bytesOf(at("real.json")), kBytes);
}

TEST_F(WorkFileTest, SwapsBetweenTheChecksAndTheRemovalAreCaught)
{
    // The hook compares paths as plain strings, so the key has to be in the cleaned spelling.
    const QString parentKey = QDir::cleanPath(session());
    struct Case {
        const char* name;
        int atParentRead; // the parent's attributes read around which the swap happens
        bool beforeRead;
        std::function<void()> swap;
    };
    // The new file is written beside the journal and renamed over it, so the name is never vacant.
    // Content and size still match afterwards, which leaves the identity of the file as the sign
    // of the swap. An ASSERT in this lambda leaves the lambda, not the test.
    const auto replaceFile = [&] {
        // Same bytes, same size, another inode.
        writeFile(session() + "/next", kBytes);
        ASSERT_EQ(::rename(PosixFile::encode(session() + "/next").constData(),
                      PosixFile::encode(journal()).constData()),
            0);
    };
    // Moves the whole session folder away and builds another at the same path with an equal
    // journal. Looking at the path again finds nothing odd; the folder behind it is a different
    // one.
    const auto replaceParent = [&] {
        ASSERT_EQ(
            ::rename(PosixFile::encode(session()).constData(), PosixFile::encode(at("moved")).constData()),
            0);
        writeFile(journal(), kBytes);
    };
    // Read 0 is the first read of the parent and read 1 the second. The rows thus swap right after
    // the first, right after the second and just before the second.
    const Case cases[] = {
        { "file replaced after it was read", 1, false, replaceFile },
        { "parent replaced before it is opened", 0, false, replaceParent },
        { "parent replaced after the file was read", 1, true, replaceParent },
    };
    for (const Case& c : cases) {
        QDir(session()).removeRecursively();
        // Two rows rename the session folder to this name, and rename fails onto a directory that
        // is not empty.
        QDir(at("moved")).removeRecursively();
        writeFile(journal(), kBytes);
        bool swapped = false;
        // Resetting after the files are arranged keeps reads made by the setup out of the
        // numbering.
        m_files.resetReadCounts();
        const auto hook = [&](const QString& path, int previous) {
            if (!swapped && path == parentKey && previous == c.atParentRead) {
                // Set before the swap runs, so that a read caused by the swap itself cannot start
                // it a second time.
                swapped = true;
                c.swap();
            }
        };
        (c.beforeRead ? m_files.beforeAttributes : m_files.afterAttributes) = hook;
        const auto result = Gate::removeVerifiedWorkFile(
            journal(), kBytes, { Purpose::Kind::continuationJournal, {} }, m_files);
        // The hook refers to locals of this iteration, so it must be gone before the next row
        // arranges its files and before the scope ends.
        m_files.beforeAttributes = nullptr;
        m_files.afterAttributes = nullptr;
        // Shows that the intended moment was reached; without it, a refusal for another reason
        // could pass for a detected swap.
        ASSERT_TRUE(swapped) << c.name;
        ASSERT_FALSE(result) << c.name;
        EXPECT_TRUE(isFileError(result.error(), FileErrorCode::NSFileWriteNoPermissionError)) << c.name;
        EXPECT_EQ(bytesOf(journal()), kBytes) << c.name << ": the file now at the name stays";
    }
}

TEST_F(WorkFileTest, RefusedUnlinkLeavesBothReceiptsAndAWriteError)
{
    writeFile(journal(), kBytes);
    // All checks pass and the removal itself fails. The caller then gets the unknown write error,
    // although the errno is EACCES, and not the permission error used for refusals.
    m_files.unlinkAtErrno = EACCES;
    const auto result = Gate::removeVerifiedWorkFile(
        journal(), kBytes, { Purpose::Kind::continuationJournal, {} }, m_files);
    ASSERT_FALSE(result);
    EXPECT_TRUE(isFileError(result.error(), FileErrorCode::NSFileWriteUnknownError));
    // The order counts: the failed unlink is logged first, then the cleanup that gave up because
    // of it.
    EXPECT_EQ(m_log.texts(),
        (QStringList { "ExecuteSafetyGate: fail mode=permanent reason=verified-operation-work-file "
                       "err=verified-work-unlink-failed path="
                + journal(),
            "ExecuteSafetyGate: fail mode=permanent reason=verified-work-cleanup-refused "
            "err=ownership-or-content-check-failed path="
                + journal() }));
    EXPECT_TRUE(present(journal()));
}

TEST_F(WorkFileTest, DesktopLinkIsRemovedOnlyWhenItIsTheRecordsLinkOnTheDesktop)
{
    const QString desktop = home() + "/Desktop";
    const QString records = at("records");
    makeDir(records);
    const QString link = desktop + "/Velmora Records";
    makeLink(records, link);

    const QString otherFolder = at("elsewhere/Velmora Records");
    makeLink(records, otherFolder);
    const QString realFolder = at("desk2/Velmora Records");
    makeDir(realFolder);
    struct Case {
        const char* name;
        QString path;
        QString desktop;
    };
    // The first row has the right name and target but lies outside the desktop folder passed in.
    // The second is given its own parent as the desktop, so being a real folder is what refuses
    // it. The third has the wrong name.
    const Case refusals[] = {
        { "a link in another folder", otherFolder, desktop },
        { "a real folder", realFolder, at("desk2") },
        { "another name", desktop + "/Records", desktop },
    };
    for (const Case& c : refusals) {
        m_log.clear();
        const auto result = Gate::removeDesktopRecordsSymlink(c.path, c.desktop, m_files);
        ASSERT_FALSE(result) << c.name;
        EXPECT_TRUE(isFileError(result.error(), FileErrorCode::NSFileWriteNoPermissionError)) << c.name;
        ASSERT_EQ(m_log.lines().size(), 1u) << c.name;
        EXPECT_TRUE(m_log.texts().first().contains("reason=desktop-records-symlink-verification-failed"))
            << c.name;
    }
    EXPECT_TRUE(present(otherFolder));
    EXPECT_TRUE(present(realFolder));

    // Runs last, with the arguments that satisfy all conditions the rows above broke one at a
    // time.
    EXPECT_TRUE(Gate::removeDesktopRecordsSymlink(link, desktop, m_files));
    EXPECT_FALSE(present(link));
    EXPECT_TRUE(QDir(records).exists()) << "the destination is never touched";
}

TEST_F(WorkFileTest, RecoveryReceiptNeedsItsPlaceNameAndBytes)
{
    const QString folder = at("folder-delete-recovery-v1/") + QString(64, QLatin1Char('c'));
    const QString entry = folder + "/" + kUuid + ".json";
    writeFile(entry, kBytes);
    // Keeps the 64-character folder and the UUID file name of the valid entry, so the top folder
    // is the sole difference.
    const QString misplaced = at("other-journal/") + QString(64, QLatin1Char('c')) + "/" + kUuid + ".json";
    writeFile(misplaced, kBytes);

    struct Case {
        const char* name;
        QString path;
        QByteArray expected;
    };
    const Case refusals[] = {
        { "bytes differ", entry, "other" },
        { "outside the journal folder", misplaced, kBytes },
        { "name not a UUID", folder + "/entry.json", kBytes },
    };
    for (const Case& c : refusals) {
        m_log.clear();
        const auto result = Gate::removeFolderDeletionRecoveryReceipt(c.path, c.expected, m_files);
        ASSERT_FALSE(result) << c.name;
        EXPECT_TRUE(isFileError(result.error(), FileErrorCode::NSFileWriteNoPermissionError)) << c.name;
        // Differs from removeVerifiedWorkFile, where a refusal leaves a line in the log.
        EXPECT_TRUE(m_log.lines().empty()) << c.name << ": refusals publish nothing";
    }
    EXPECT_TRUE(present(entry));

    // Receipts fail through unlinkErrno, whereas the work file test had to set unlinkAtErrno.
    // Unlike a refusal, a failed unlink is logged.
    m_files.unlinkErrno = EIO;
    const auto failed = Gate::removeFolderDeletionRecoveryReceipt(entry, kBytes, m_files);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(isFileError(failed.error(), FileErrorCode::NSFileWriteUnknownError));
    EXPECT_TRUE(m_log.texts().last().contains("err=receipt-unlink-failed"));
    m_files.unlinkErrno = 0;

    // The same call succeeds once the fault is lifted, and outcome=removed shows that the failed
    // attempt had left the receipt in place.
    EXPECT_TRUE(Gate::removeFolderDeletionRecoveryReceipt(entry, kBytes, m_files));
    EXPECT_FALSE(present(entry));
    EXPECT_TRUE(m_log.texts().last().contains("outcome=removed"));
}

} // namespace
