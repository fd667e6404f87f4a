/*
 * Checks how tracked archive records are planned for a move from one folder to another, and which
 * conditions stop a record file from being written. The planning tests create session folders
 * whose state files point at records, run the planner, and compare the destinations or states it
 * returns. The write tests put given bytes or documents beside what the writer expects and look at
 * which error comes back. The rest covers the wording of errors and the lock held around a
 * coordinated write.
 */
#include "VelmoraTrovik/recordarchive/ArchiveFilesTestSupport.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordMutations.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/RootAccess.h"
#include "VelmoraBase/text/Normalization.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace Doc = LongSessionRecordDocument;

// Turns a fixed answer into the question callback the planner asks. The path is ignored and the
// answer is captured by value, so the callback stays valid after this function returns and can
// also report a failure.
Archive::CaseSensitivityQuestion answering(std::expected<bool, FileError> answer)
{
    return [answer](const QString&) { return answer; };
}

class RecordMutations : public ArchiveFilesTest {
protected:
    QString source() const { return inRoot(QStringLiteral("Src")); }
    QString destination() const { return inRoot(QStringLiteral("Dest")); }

    // Runs the planner and returns its destinations relative to the root. They are sorted so that
    // the expected lists do not depend on the order in which sessions are visited. A destination
    // outside the root is kept as its full path, so it shows up in a failed comparison instead of
    // vanishing.
    QStringList plannedDestinations(
        const Archive::CaseSensitivityQuestion& caseSensitive, bool resolves = true)
    {
        QStringList names;
        for (const auto& mutation :
            Archive::trackedArchiveMutations(source(), destination(), base(), caseSensitive, resolves)) {
            const std::optional<QString> relative
                = CanonicalPath::relativeInside(mutation.destinationURL, root());
            names.append(relative.value_or(mutation.destinationURL));
        }
        names.sort();
        return names;
    }
};

// Plans two records whose names differ only in case into one folder. The session ids are fixed
// because the order in which the sessions are met decides which record keeps its name; random ids
// could give the number to either.
TEST_F(RecordMutations, NamesThatDifferOnlyInCaseCollideWhereTheVolumeSaysSo)
{
    // Met first, "Note.md" keeps its name.
    trackedSession(
        inRoot(QStringLiteral("Src/Note.md")), std::nullopt, u"00000000-0000-4000-8000-000000000001"_qs);
    trackedSession(
        inRoot(QStringLiteral("Src/NOTE.md")), std::nullopt, u"00000000-0000-4000-8000-000000000002"_qs);
    struct Case {
        const char* name;
        std::expected<bool, FileError> answer;
        QStringList expected;
    };
    // An error counts as "case does not matter": a number that was not needed does no harm, while
    // two records on one path would collide. "NOTE (2).md" sorts before "Note.md" because capital
    // O comes before small o.
    const Case cases[] = {
        { "case-insensitive volume", false, { u"Dest/NOTE (2).md"_qs, u"Dest/Note.md"_qs } },
        { "case-sensitive volume", true, { u"Dest/NOTE.md"_qs, u"Dest/Note.md"_qs } },
        { "volume that cannot tell", std::unexpected(FileError::make(FileErrorCode::NSFileReadUnknownError)),
            { u"Dest/NOTE (2).md"_qs, u"Dest/Note.md"_qs } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plannedDestinations(answering(c.answer)), c.expected);
    }
}

// With a.md and a (2).md already on disk, the planner tries 2, finds it taken and settles on a
// (3).md. Deep/b.md keeps its subfolder below the destination and needs no number.
TEST_F(RecordMutations, TakenDestinationsGetTheFirstFreeNumberAndSubfoldersAreKept)
{
    trackedSession(inRoot(QStringLiteral("Src/a.md")));
    trackedSession(inRoot(QStringLiteral("Src/Deep/b.md")));
    writeBytes(inRoot(QStringLiteral("Dest/a.md")), "x");
    writeBytes(inRoot(QStringLiteral("Dest/a (2).md")), "x");
    EXPECT_EQ(
        plannedDestinations(answering(true)), (QStringList { u"Dest/Deep/b.md"_qs, u"Dest/a (3).md"_qs }));
    // With resolving turned off, the plan names a.md although that file exists, so files on disk
    // do not change the result.
    EXPECT_EQ(
        plannedDestinations(answering(true), false), (QStringList { u"Dest/Deep/b.md"_qs, u"Dest/a.md"_qs }));
}

// Five sessions exist and one is planned. The source folder itself, a sibling folder, a file in
// the root and a state that is not JSON are each left out, and the unreadable state does not make
// the whole plan fail.
TEST_F(RecordMutations, OnlyRecordsInsideTheSourceFolderArePlannedAndTheirStatesFollow)
{
    const QString inside = trackedSession(inRoot(QStringLiteral("Src/./a.md")));
    trackedSession(source());
    // A plain comparison of leading characters would accept this path, since "SrcOther" begins
    // with "Src"; the match has to end at a folder boundary.
    trackedSession(inRoot(QStringLiteral("SrcOther/b.md")));
    trackedSession(inRoot(QStringLiteral("c.md")));
    const QString broken = sessionNamed(UuidText::format(QUuid::createUuid()));
    writeBytes(QDir(broken).filePath(Archive::stateFileName()), "{not json");

    const auto mutations
        = Archive::trackedArchiveMutations(source(), destination(), base(), answering(true), true);
    ASSERT_EQ(mutations.size(), 1);
    const Archive::TrackedArchiveMutation& mutation = mutations.first();
    EXPECT_EQ(mutation.stateURL, QDir(inside).filePath(Archive::stateFileName()));
    EXPECT_EQ(mutation.sourceURL, inRoot(QStringLiteral("Src/a.md")));
    EXPECT_EQ(mutation.destinationURL, inRoot(QStringLiteral("Dest/a.md")));
    // The planned source path is cleaned of "./", but the original state keeps the path exactly as
    // it was stored.
    EXPECT_EQ(mutation.originalState.filePath, inRoot(QStringLiteral("Src/./a.md")));
    // Comparing whole states shows that the file path is the one field a move changes.
    Archive::ArchiveState expected = mutation.originalState;
    expected.filePath = mutation.destinationURL;
    EXPECT_EQ(mutation.updatedState, expected);
}

TEST(MoveReservationKey, KeysAreComposedAndFoldedOnlyWhereCaseDoesNotCount)
{
    // The input holds "e" followed by a separate accent, plus a "./" step. The key must come out
    // composed and without that step, or two spellings of one place would be reserved as two.
    const QString decomposed = Normalization::nfd(u"/r/Café/./Note.md"_qs);
    EXPECT_EQ(Archive::moveReservationKey(decomposed, true), u"/r/Café/Note.md"_qs);
    EXPECT_EQ(Archive::moveReservationKey(decomposed, false),
        Archive::moveReservationKey(u"/r/CAFÉ/note.md"_qs, false));
    EXPECT_NE(Archive::moveReservationKey(u"/r/Note.md"_qs, true),
        Archive::moveReservationKey(u"/r/note.md"_qs, true));
}

// A variant must lie in the same folder, have the same extension, and add one space and a
// bracketed number of at least 2 to the base name. "(+3)" passes because it reads as 3, while
// "(-2)" reads as a number but is below 2. The candidate path is cleaned before the folders are
// compared.
TEST(NumberedCollisionVariant, OnlyNumbersFromTwoBesideTheBaseNameCount)
{
    const QString preferred = QStringLiteral("/r/Work/Note.md");
    const std::pair<const char*, bool> cases[] = { { "/r/Work/Note (2).md", true },
        { "/r/Work/Note (17).md", true }, { "/r/Work/./Note (2).md", true }, { "/r/Work/Note (+3).md", true },
        { "/r/Work/Note (1).md", false }, { "/r/Work/Note (0).md", false }, { "/r/Work/Note (-2).md", false },
        { "/r/Work/Note (x).md", false }, { "/r/Work/Note ().md", false }, { "/r/Work/Note (2).txt", false },
        { "/r/Other/Note (2).md", false }, { "/r/Work/Note(2).md", false }, { "/r/Work/Note.md", false } };
    for (const auto& [candidate, expected] : cases) {
        SCOPED_TRACE(candidate);
        EXPECT_EQ(Archive::isNumberedCollisionVariant(QString::fromUtf8(candidate), preferred), expected);
    }
}

TEST_F(RecordMutations, AFileMayBeWrittenOnlyWhileItIsWhatTheWriterSaw)
{
    const QString path = inRoot(QStringLiteral("a.md"));
    // A missing value in onDisk means no file at all, while an empty QByteArray means a file with
    // no bytes. The check treats these differently, so the table has to as well.
    struct Case {
        const char* name;
        std::optional<QByteArray> onDisk;
        std::optional<QString> expected;
        bool passes;
    };
    const Case cases[] = {
        { "nothing expected, nothing there", std::nullopt, std::nullopt, true },
        { "nothing expected, an empty file", QByteArray(), std::nullopt, false },
        { "the text expected", QByteArray("# A\n"), u"# A\n"_qs, true },
        { "another text", QByteArray("# B\n"), u"# A\n"_qs, false },
        { "canonically equal is not the same text", Normalization::nfd(u"é"_qs).toUtf8(), u"é"_qs, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts without the file; otherwise a row with nothing on disk would see the
        // file of the row before it.
        QFile::remove(path);
        if (c.onDisk)
            writeBytes(path, *c.onDisk);
        const auto checked = Archive::requireUnchangedArchive(path, c.expected);
        EXPECT_EQ(checked.has_value(), c.passes);
        if (!checked) {
            EXPECT_TRUE(
                isArchiveError(checked.error(), Archive::ArchiveError::archivedDocumentChangedDuringWrite));
        }
    }
    // When text is expected but the file is gone, there is nothing to compare. The caller then
    // gets the read error rather than the "changed" error, so the two situations can be told
    // apart.
    QFile::remove(path);
    const auto missing = Archive::requireUnchangedArchive(path, u"# A\n"_qs);
    ASSERT_FALSE(missing);
    EXPECT_FALSE(isArchiveError(missing.error(), Archive::ArchiveError::archivedDocumentChangedDuringWrite))
        << "a read error is passed on as it is";
}

// A conflict needs three things at once: a session that was continued, transcripts that differ,
// and no proof that just one side changed. Every passing row breaks at least one of these.
TEST_F(RecordMutations, AContinuedTranscriptChangedOnBothSidesIsNotOverwritten)
{
    // The sample must parse, because the result is dereferenced at once.
    const auto document = [](const QString& raw) {
        return *recordarchivetest::composed(
            QStringLiteral("# Weekly sync\n\n## Transcript\n\n") + raw, std::nullopt);
    };
    const Doc::Document base0 = document(QStringLiteral("words"));
    const Doc::Document fileEdit = document(QStringLiteral("words, edited in the file"));
    const Doc::Document appEdit = document(QStringLiteral("words and more recorded"));
    // Both baselines hold the hashes of base0. A side whose transcript still hashes to its
    // baseline is unchanged, so the other side's edit can be accepted.
    Archive::ArchiveState state;
    state.filePath = inRoot(QStringLiteral("a.md"));
    state.sectionSHA256 = base0.sectionHashes();
    state.appSectionSHA256 = base0.sectionHashes();
    // Without hashes it cannot be told which side changed, so differing transcripts of a continued
    // session count as a conflict, while equal ones still pass.
    Archive::ArchiveState noBaseline;
    noBaseline.filePath = state.filePath;

    const QString continued = sessionNamed(UuidText::format(QUuid::createUuid()));
    Manifest manifest = *storeAt(continued).load();
    // The batch in this list is what makes the session count as continued; `single` is created the
    // same way but gets none.
    manifest.recordingBatches = QList<Store::RecordingBatch> { Store::RecordingBatch {
        QUuid::createUuid(), utc(2026, 3, 8, 9), utc(2026, 3, 8, 10), 3600, {} } };
    ASSERT_TRUE(storeAt(continued).writeManifest(manifest));
    const QString single = sessionNamed(UuidText::format(QUuid::createUuid()));

    struct Case {
        const char* name;
        QString session;
        Doc::Document external;
        Doc::Document app;
        Archive::ArchiveState state;
        bool passes;
    };
    const Case cases[] = {
        { "edited only in the file", continued, fileEdit, base0, state, true },
        { "recorded further only in the application", continued, base0, appEdit, state, true },
        { "changed on both sides", continued, fileEdit, appEdit, state, false },
        { "both sides and no baseline", continued, fileEdit, appEdit, noBaseline, false },
        { "the same transcript on both sides", continued, appEdit, appEdit, noBaseline, true },
        { "never continued", single, fileEdit, appEdit, noBaseline, true },
        { "no manifest", inRoot(QStringLiteral("nowhere")), fileEdit, appEdit, noBaseline, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = Archive::requireNoContinuationRawConflict(c.session, c.external, c.app, c.state);
        EXPECT_EQ(checked.has_value(), c.passes);
        if (!checked) {
            EXPECT_TRUE(isArchiveError(checked.error(), Archive::ArchiveError::continuationSourceConflict));
        }
    }
}

TEST(MoveFailure, TheMessageSaysWhetherEveryMoveWasUndone)
{
    // The second member lists the moves that could not be undone. When it is empty the message
    // says that everything was restored; one entry is enough to switch to the other message.
    const Archive::MoveFailure restored { Error(Archive::ArchiveError::folderNotFound), {} };
    const Archive::MoveFailure partial {
        Error(Archive::ArchiveError::folderNotFound),
        { { u"/r/b.md"_qs, u"/r/A/b.md"_qs, Error(FileError::make(FileErrorCode::NSFileWriteUnknownError)) } }
    };
    struct Case {
        AppLanguage language;
        const char* restored;
        const char* partial;
    };
    const Case cases[] = {
        { AppLanguage::zhCN, "本次移动未完成，文件和记录位置已恢复。",
            "本次移动未完成，部分文件或记录位置未能恢复。请检查 Records 文件夹后重试。" },
        { AppLanguage::zhTW, "本次移動未完成，文件和記錄位置已恢復。",
            "本次移動未完成，部分文件或記錄位置未能恢復。請檢查 Records 資料夾後重試。" },
        { AppLanguage::en, "The move did not finish. File locations and records were restored.",
            "The move did not finish, and some file locations or records could not be restored. Check the "
            "Records folder before retrying." },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Error(restored).message(c.language), QString::fromUtf8(c.restored));
        EXPECT_EQ(Error(partial).message(c.language), QString::fromUtf8(c.partial));
    }
    // The codes differ too, so a caller can tell the two outcomes apart without reading the text.
    EXPECT_NE(Error(restored).code(), Error(partial).code());
}

TEST(ArchiveErrorMessages, EveryMessageExistsInThreeLanguagesAndNamesOnlyServicesOfThisDesktop)
{
    using Archive::ArchiveError;
    // The loop walks the numeric values from the first to the last enumerator named here. An
    // enumerator placed outside that range would not be visited, and a gap in the values would be
    // cast to an error that does not exist.
    for (int code = int(ArchiveError::desktopUnavailable); code <= int(ArchiveError::notYetArchived);
         ++code) {
        for (const AppLanguage language : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en }) {
            const QString message = Archive::errorMessage(ArchiveError(code), language);
            SCOPED_TRACE(message.toStdString());
            EXPECT_FALSE(message.isEmpty());
            // The search respects case, so "Mac" is refused while a word such as "machine" would
            // pass.
            for (const char* word : { "iCloud", "Finder", "访达", "Mac" })
                EXPECT_FALSE(message.contains(QString::fromUtf8(word)));
        }
    }
    EXPECT_EQ(Archive::errorMessage(ArchiveError::archivedDocumentCloudConflict, AppLanguage::en),
        u"This record has conflicting versions in the cloud drive. All existing content is kept; resolve the "
        u"conflict before syncing."_qs);
    EXPECT_EQ(Archive::errorMessage(ArchiveError::archivedDocumentCloudConflict, AppLanguage::zhCN),
        u"这条记录在云盘中有不同版本，暂未同步。已有内容均已保留，请先处理版本冲突。"_qs);
    EXPECT_EQ(Archive::errorMessage(ArchiveError::invalidArchiveState, AppLanguage::en),
        u"The record index link is damaged. Velmora paused auto-writing to avoid duplicates or overwrites."_qs);
}

TEST_F(RecordMutations, ACoordinatedBodyRunsUnderTheRootLockAndItsOwnErrorWins)
{
    auto access = RootAccess::open(root());
    ASSERT_TRUE(access);
    std::optional<QString> seenSource;
    QString seenDestination;
    // The body gets the held lock and both paths just as they were passed in. They are copied out
    // here so that they can be checked after the lock is gone.
    const auto ran = Archive::coordinateArchiveWrite(*access, inRoot(u"a.md"_qs), inRoot(u"b.md"_qs),
        [&](const RootAccess::Locked& held, const std::optional<QString>& from,
            const QString& to) -> Result<void> {
            seenSource = from;
            seenDestination = to;
            // The lock is held: taking it again from this thread is refused.
            const auto nested = held.access().makeFolders(QStringLiteral("Nested"));
            EXPECT_FALSE(nested);
            // Calling error() on a result that holds a value is undefined, so the code is compared
            // only after the failure is certain.
            if (!nested) {
                EXPECT_EQ(nested.error().fileCode(), FileErrorCode::lockAlreadyHeld);
            }
            // Work under the lock goes through `held`, which does not try to lock again. Its
            // result is returned from the body and becomes the result of the whole call.
            return held.makeFolders(QStringLiteral("Made"));
        });
    EXPECT_TRUE(ran);
    EXPECT_EQ(seenSource, inRoot(u"a.md"_qs));
    EXPECT_EQ(seenDestination, inRoot(u"b.md"_qs));
    EXPECT_TRUE(QFileInfo(inRoot(u"Made"_qs)).isDir());

    // Without a source the body sees an empty optional, not an empty string. The error it returns
    // must reach the caller unchanged.
    const auto failed = Archive::coordinateArchiveWrite(*access, std::nullopt, inRoot(u"b.md"_qs),
        [](const RootAccess::Locked&, const std::optional<QString>& from, const QString&) -> Result<void> {
            EXPECT_FALSE(from);
            return std::unexpected(Error(Archive::ArchiveError::archivedDocumentChangedDuringWrite));
        });
    ASSERT_FALSE(failed);
    EXPECT_TRUE(isArchiveError(failed.error(), Archive::ArchiveError::archivedDocumentChangedDuringWrite));
}

} // namespace
} // namespace velmora::test
