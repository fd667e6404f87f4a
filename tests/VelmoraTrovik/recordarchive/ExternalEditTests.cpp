/*
 * Checks both ways in which a record edited on disk and the session folders are brought together.
 * The first fixture archives a session, changes the record with sed as another program would,
 * changes the session's own files as the application would, and runs one synchronizing pass. The
 * outcome is read from three places that have to agree: the record's text, the stored archive
 * state and the presentation snapshot. The second fixture writes marked records by hand and passes
 * an index from ID to paths to the adoption pass, which either builds a session or leaves nothing
 * behind.
 */
#include "VelmoraTrovik/recordarchive/ArchiveWriteTestSupport.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordExternalEdits.h"
#include "VelmoraTrovik/values/LongSessionRecordIdentityMarker.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/hash/UuidText.h"

#include <QDir>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Archive::ArchiveError;

// The sed scripts below match this sentence as a whole line. If it is changed here alone, those
// scripts match nothing and the record stays unedited.
const QString kRaw = QStringLiteral("Hello everyone, let us start.");
const QString kDraft = QStringLiteral("Draft text.");

// A session whose own files hold a transcript and a draft, archived once.
class ExternalEditTest : public ArchiveWriteFixture {
protected:
    // Can be run again by hand inside a test, after the root and the session folder are removed,
    // to start a fresh round.
    void SetUp() override
    {
        ArchiveWriteFixture::SetUp();
        setSessionText(kRaw, kDraft);
        Archive::ArchiveRequest r = request();
        // The shared request carries a summary and insights. Without them the record starts with a
        // transcript and draft only, so a summary found later must come from the edit.
        r.overview.reset();
        r.insights.clear();
        const auto written = write(r);
        ASSERT_TRUE(written) << written.error().message(AppLanguage::en).toStdString();
        record = written->fileURL;
    }

    // Plays the application's side of an edit and leaves the record alone. The assertions return
    // only from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    void setSessionText(const QString& raw, const QString& draft)
    {
        const Store store = storeAt(session);
        ASSERT_TRUE(store.replaceTextFile(QDir(session).filePath(Store::editedRawFileName()), raw));
        ASSERT_TRUE(store.replaceTextFile(QDir(session).filePath(Store::rawFileName()), raw));
        ASSERT_TRUE(store.replaceTextFile(QDir(session).filePath(QStringLiteral("clean.txt")), draft));
        // Loaded, changed and written back, so the fields not named here keep their values. The
        // title becomes the record's first heading, which one sed script below looks for.
        auto manifest = store.load();
        ASSERT_TRUE(manifest);
        manifest->displayTitle = QStringLiteral("Weekly sync");
        manifest->rawEditedAt = utc(2026, 3, 7, 10);
        // The draft stands for this transcript.
        manifest->structureSourceStale.reset();
        ASSERT_TRUE(store.writeManifest(*manifest));
    }

    // The result has three outcomes: an error, false when there was nothing to do, and true when
    // an outside edit was taken in, even if the record itself needed no writing. The state is
    // loaded anew on each call, so a second call sees what the first one stored.
    Result<bool> synchronize(const std::function<void()>& afterRead = {})
    {
        const auto state = Archive::loadState(session);
        EXPECT_TRUE(state);
        const Archive::FolderOperationEnvironment f = folders();
        return Archive::synchronizeExternalDocumentIfNeeded(session, record, *state, root(), false, {}, f,
            Calendar(clock, QTimeZone::utc(), QStringLiteral("en_US")), afterRead);
    }

    QString record;
};

TEST_F(ExternalEditTest, AnUnchangedRecordIsLeftAlone)
{
    const QString before = recordText(record);
    const auto synced = synchronize();
    ASSERT_TRUE(synced);
    // Success and "nothing to do" are checked apart, because a failed pass would leave the record
    // unchanged too.
    EXPECT_FALSE(*synced);
    EXPECT_EQ(recordText(record), before);
}

TEST_F(ExternalEditTest, MergesTheUsersEditsWithTheAppsChanges)
{
    struct Case {
        const char* name;
        // sed script run on the record
        QString edit;
        // Put into the session's files after the record was edited. A row with kRaw and kDraft
        // means the application changed nothing.
        QString appRaw;
        QString appDraft;
        // Expected in the record afterwards.
        QStringList contains;
        // Whether the pass rewrites the record, compared with the text the editor left. It is not
        // the pass's return value, which is true for every row.
        bool written;
        // Expected at the end of the transcript the window shows.
        QString transcriptEnd = kRaw;
    };
    // In the scripts, & repeats the matched text, \\n reaches sed as a line break in the
    // replacement, and $a appends after the last line, which is the marker. For example, the
    // second row turns the transcript into the greeting followed by "A line added.". The CRLF row
    // with an appended paragraph holds two commands, parted by a real line break.
    const Case cases[] = {
        { "overview written in the file",
            QStringLiteral("s/^# Weekly sync$/&\\n\\n## Summary\\n\\nThe user's summary./"), kRaw, kDraft,
            { QStringLiteral("The user's summary.") }, false },
        { "file transcript and app draft",
            QStringLiteral("s/^Hello everyone, let us start.$/&\\nA line added./"), kRaw,
            QStringLiteral("A better draft."),
            { QStringLiteral("A line added."), QStringLiteral("A better draft.") }, true,
            QStringLiteral("A line added.") },
        { "the same transcript on both sides", QStringLiteral("s/^Hello everyone, let us start.$/&\\nBoth./"),
            kRaw + QStringLiteral("\nBoth."), kDraft, { QStringLiteral("Both.") }, false,
            QStringLiteral("Both.") },
        // Another program's line ends are its own: the same record is not
        // written again for them.
        { "the record saved again with CRLF line ends", QStringLiteral("s/$/\\r/"), kRaw, kDraft,
            { QStringLiteral("let us start.\r\n") }, false },
        // A paragraph another program appended after the marker is the
        // transcript's end: read back as it stands, and written before the
        // marker once the record changes on the application's side.
        { "a paragraph appended after the marker", QStringLiteral("$a A paragraph appended."), kRaw, kDraft,
            { QStringLiteral("-->\nA paragraph appended.\n") }, false,
            kRaw + QStringLiteral("\n\nA paragraph appended.") },
        { "a paragraph appended to a CRLF record", QStringLiteral("s/$/\\r/\n$a A paragraph appended.\r"),
            kRaw, kDraft, { QStringLiteral("-->\r\nA paragraph appended.\r\n") }, false,
            kRaw + QStringLiteral("\n\nA paragraph appended.") },
        { "a paragraph appended and the app's new draft", QStringLiteral("$a A paragraph appended."), kRaw,
            QStringLiteral("A better draft."),
            { kRaw + QStringLiteral("\n\nA paragraph appended.\n\n"), QStringLiteral("A better draft.") },
            true, kRaw + QStringLiteral("\n\nA paragraph appended.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework runs SetUp once per test, not per row, so each row clears both
        // folders and archives again. Otherwise a row would start from the edits of the one
        // before.
        QDir(root()).removeRecursively();
        QDir(session).removeRecursively();
        ASSERT_NO_FATAL_FAILURE(SetUp());
        editWithSed(record, c.edit);
        // Taken after sed has run, so the later comparison shows only what the pass itself wrote.
        const QString edited = recordText(record);
        ASSERT_NO_FATAL_FAILURE(setSessionText(c.appRaw, c.appDraft));

        const auto synced = synchronize();
        ASSERT_TRUE(synced) << synced.error().message(AppLanguage::en).toStdString();
        EXPECT_TRUE(*synced);
        const QString now = recordText(record);
        for (const QString& text : c.contains)
            EXPECT_TRUE(now.contains(text)) << text.toStdString();
        EXPECT_EQ(now != edited, c.written) << edited.toStdString() << "\n----\n" << now.toStdString();
        const auto state = Archive::loadState(session);
        ASSERT_TRUE(state);
        // The stored hash has to be that of the text now on disk. In a row that writes nothing,
        // this is the editor's version, CRLF line ends included.
        EXPECT_EQ(state->contentSHA256, LongSessionStableSHA256::hexDigest(now));
        const auto snapshot = Archive::loadPresentationSnapshot(session);
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->documentSHA256, *state->contentSHA256);
        EXPECT_TRUE(snapshot->rawText && snapshot->rawText->endsWith(c.transcriptEnd))
            << snapshot->rawText.value_or(QString()).toStdString();
        if (c.written) {
            EXPECT_TRUE(LongSessionRecordDocument::sessionIdentity(now)) << "the marker closes the record";
        }
        // In step again: the next pass finds nothing to do.
        EXPECT_EQ(synchronize(), Result<bool>(false));
    }
}

TEST_F(ExternalEditTest, ASummaryInsightsAndADraftTheSessionFilesNoLongerHoldStayInTheRecord)
{
    // Written with a summary and insights the session's own files do not
    // hold (they went stale, or came from elsewhere); then the file's
    // transcript is edited outside and the draft file is gone.
    QDir(root()).removeRecursively();
    QDir(session).removeRecursively();
    // The base version is called on purpose: this fixture's own SetUp would archive a record
    // without the summary and insights.
    ArchiveWriteFixture::SetUp();
    setSessionText(kRaw, kDraft);
    const auto written = write(request());
    ASSERT_TRUE(written);
    record = written->fileURL;
    // A missing draft file must not count as a deletion: the draft is still expected in the record
    // after the merge.
    ASSERT_TRUE(QFile::remove(QDir(session).filePath(QStringLiteral("clean.txt"))));
    editWithSed(record, QStringLiteral("s/^Hello everyone, let us start.$/&\\nA line added outside./"));

    const auto synced = synchronize();
    ASSERT_TRUE(synced) << synced.error().message(AppLanguage::en).toStdString();
    EXPECT_TRUE(*synced);
    const QString now = recordText(record);
    for (const QString& kept : { QStringLiteral("A line added outside."),
             QStringLiteral("We agreed on the plan."), QStringLiteral("Ship on Friday"), kDraft })
        EXPECT_TRUE(now.contains(kept)) << kept.toStdString() << "\n" << now.toStdString();
    const auto snapshot = Archive::loadPresentationSnapshot(session);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->overview, QStringLiteral("We agreed on the plan."));
    ASSERT_EQ(snapshot->insights.size(), 1);
    EXPECT_EQ(snapshot->insights[0].point, QStringLiteral("Ship on Friday"));
    EXPECT_EQ(synchronize(), Result<bool>(false));
}

TEST_F(ExternalEditTest, TranscriptsChangedDifferentlyOnBothSidesAreAConflict)
{
    // One edit falls inside the transcript and the other after the marker. Both count as
    // transcript changes, so both must clash with the application's.
    for (const QString& edit : { QStringLiteral("s/^Hello everyone, let us start.$/&\\nFrom the file./"),
             QStringLiteral("$a Appended from the file.") }) {
        SCOPED_TRACE(edit.toStdString());
        QDir(root()).removeRecursively();
        QDir(session).removeRecursively();
        ASSERT_NO_FATAL_FAILURE(SetUp());
        editWithSed(record, edit);
        const QString edited = recordText(record);
        // Now both sides differ from the archived transcript and from each other. Equal changes
        // are no conflict, as the "Both." row of the merge test shows.
        ASSERT_NO_FATAL_FAILURE(setSessionText(kRaw + QStringLiteral("\nFrom the app."), kDraft));
        // Read just before the pass, so that the comparison at the end proves a refused merge
        // leaves the stored state as it was.
        const auto state = Archive::loadState(session);

        const auto synced = synchronize();
        ASSERT_FALSE(synced);
        EXPECT_TRUE(isArchiveError(synced.error(), ArchiveError::continuationSourceConflict));
        EXPECT_EQ(recordText(record), edited);
        EXPECT_EQ(Archive::loadState(session), state);
    }
}

TEST_F(ExternalEditTest, ARecordThatNoLongerParsesIsKept)
{
    // Without its ## the heading is a plain line, and the record has no transcript section to
    // read.
    editWithSed(record, QStringLiteral("s/^## Transcript$/Transcript/"));
    const QString edited = recordText(record);
    const auto synced = synchronize();
    ASSERT_FALSE(synced);
    EXPECT_TRUE(isArchiveError(synced.error(), ArchiveError::archivedDocumentModified));
    EXPECT_EQ(recordText(record), edited);
}

TEST_F(ExternalEditTest, AnEditorsSaveDuringTheWriteBackIsNeverLost)
{
    editWithSed(record, QStringLiteral("s/^Hello everyone, let us start.$/&\\nA line added./"));
    // The new draft gives the pass something to write back; without it the record would be left as
    // edited and there would be no write to interrupt.
    ASSERT_NO_FATAL_FAILURE(setSessionText(kRaw, QStringLiteral("A better draft.")));
    const auto synced
        = synchronize([&] { editWithSed(record, QStringLiteral("s/A line added./Saved meanwhile./")); });
    ASSERT_FALSE(synced);
    EXPECT_TRUE(isArchiveError(synced.error(), ArchiveError::archivedDocumentChangedDuringWrite));
    EXPECT_TRUE(recordText(record).contains(QStringLiteral("Saved meanwhile.")));
    // The merged text would have held the new draft, so its absence shows that the editor's save
    // was not overwritten.
    EXPECT_FALSE(recordText(record).contains(QStringLiteral("A better draft.")));
}

// Untracked records: a marked record no session owns becomes a session.
class UntrackedRecordTest : public ArchiveWriteFixture {
protected:
    // Writes the smallest record these tests need: a title, a transcript and the marker as the
    // last line. Missing folders on the way are created, and the full path is returned for use in
    // the index.
    QString markedRecord(const QString& id, const QString& relative, const QString& raw = kRaw)
    {
        const QString path = inRoot(relative);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        writeText(path,
            QStringLiteral("# Imported\n\n## Transcript\n\n") + raw + QStringLiteral("\n\n")
                + recordarchivetest::marker(id) + u'\n');
        return path;
    }

    // The index lists every path found for an ID, so duplicates show up as a longer list. A
    // skipped record is no error; its ID is just absent from the result.
    QList<QUuid> adopt(const std::map<QString, QStringList>& index)
    {
        const Archive::FolderOperationEnvironment f = folders();
        return Archive::adoptUntrackedMarkdownDocuments(index, root(), base(), f);
    }

    // Where an import of this ID is built up. It must be gone after a pass, whether the record was
    // adopted or not.
    QString staging(const QString& id) const
    {
        return base() + u'/' + Archive::importStagingFolderName() + u'/' + id;
    }
};

TEST_F(UntrackedRecordTest, AMarkedRecordBecomesASessionAndTheRecordIsUntouched)
{
    const QString id = QStringLiteral("11111111-2222-4333-8444-555555555555");
    const QString path
        = markedRecord(id, QStringLiteral("Clients/Meeting/imported.md"), QStringLiteral("a b\nc"));
    const QString before = recordText(path);

    EXPECT_EQ(adopt({ { id, { path } } }), QList<QUuid> { *UuidText::parse(id) });
    EXPECT_EQ(recordText(path), before);
    EXPECT_FALSE(QFileInfo::exists(staging(id)));
    const QString session = base() + u'/' + id;
    const auto manifest = storeAt(session).load();
    ASSERT_TRUE(manifest);
    // Whitespace is not counted: "a b\nc" is five characters long, of which a, b and c count.
    EXPECT_EQ(manifest->rawCharacterCount, 3);
    EXPECT_EQ(manifest->displayTitle, QStringLiteral("Imported"));
    EXPECT_EQ(recordText(session + QStringLiteral("/raw.txt")), QStringLiteral("a b\nc"));
    const auto state = Archive::loadState(session);
    ASSERT_TRUE(state);
    // The session points to the record where it already lies, in its nested folder; adoption does
    // not move it.
    EXPECT_EQ(state->filePath, path);
    EXPECT_EQ(state->contentSHA256, LongSessionStableSHA256::hexDigest(before));
}

TEST_F(UntrackedRecordTest, ARecordEditedDuringItsImportIsTriedAgainOnTheNextPass)
{
    const QString id = QStringLiteral("31111111-2222-4333-8444-555555555555");
    const QString path = markedRecord(id, QStringLiteral("a.md"));
    bool editing = true;
    // The import's mapping write is where the editor saves.
    const auto folderEnvironment = [&] {
        Archive::FolderOperationEnvironment f = folders();
        // Returning 0 lets the state write go ahead, as the second pass shows by succeeding
        // through the same hook. The first pass therefore fails because of the changed record, not
        // a failed write.
        f.stateWriteFault = [&](const QString&) {
            if (editing)
                editWithSed(
                    path, QStringLiteral("s/^Hello everyone, let us start.$/Saved during the import./"));
            // Cleared after the first call, so the record is edited once and the next pass finds
            // it at rest.
            editing = false;
            return 0;
        };
        return f;
    };
    const std::map<QString, QStringList> index { { id, { path } } };

    EXPECT_TRUE(
        Archive::adoptUntrackedMarkdownDocuments(index, root(), base(), folderEnvironment()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(staging(id)));
    // A leftover session folder would block the retry, since an ID that already has one is
    // skipped.
    EXPECT_FALSE(QFileInfo::exists(base() + u'/' + id));
    EXPECT_TRUE(recordText(path).contains(QStringLiteral("Saved during the import.")));

    EXPECT_EQ(Archive::adoptUntrackedMarkdownDocuments(index, root(), base(), folderEnvironment()).size(), 1);
    EXPECT_EQ(recordText(base() + u'/' + id + QStringLiteral("/raw.txt")),
        QStringLiteral("Saved during the import."));
}

TEST_F(UntrackedRecordTest, RecordsThatMustNotBecomeSessionsAreSkipped)
{
    const QString id = QStringLiteral("21111111-2222-4333-8444-555555555555");
    struct Case {
        const char* name;
        // A function rather than a ready map, because building the index also creates the files.
        // They must appear after the loop has cleared the folders.
        std::function<std::map<QString, QStringList>()> index;
    };
    const Case cases[] = {
        { "two records with one ID",
            [&] {
                return std::map<QString, QStringList> { { id,
                    { markedRecord(id, QStringLiteral("a.md")),
                        markedRecord(id, QStringLiteral("b.md")) } } };
            } },
        { "in the short-record folder",
            [&] {
                return std::map<QString, QStringList> { { id,
                    { markedRecord(id, QStringLiteral("Short Records/a.md")) } } };
            } },
        { "a session of that ID exists",
            [&] {
                // An empty folder of that name is enough to keep the record from being adopted.
                EXPECT_TRUE(QDir().mkpath(base() + u'/' + id));
                return std::map<QString, QStringList> { { id,
                    { markedRecord(id, QStringLiteral("a.md")) } } };
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(root()).removeRecursively();
        QDir(base() + u'/' + id).removeRecursively();
        EXPECT_TRUE(adopt(c.index()).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(staging(id)));
    }
}

// The guide is the exception to the rule that an existing session bars adoption: its session gives
// way to a record with the same ID, but only while the guide is unmodified.
TEST_F(UntrackedRecordTest, TheStarterGuideIsReplacedOnlyWhileUntouched)
{
    const QString id = Archive::starterGuideSessionID();
    for (const bool untouched : { false, true }) {
        SCOPED_TRACE(untouched);
        const QString guide = sessionNamed(id);
        ASSERT_TRUE(
            storeAt(guide).replaceTextFile(guide + QStringLiteral("/raw.txt"), QStringLiteral("Guide text")));
        // Set before adopt, which asks the fixture for a new folder environment on each call.
        starterGuideUnmodified = untouched;
        const QString path
            = markedRecord(id, QStringLiteral("guide.md"), QStringLiteral("The user's own guide."));

        const QList<QUuid> adopted = adopt({ { id, { path } } });
        EXPECT_EQ(adopted.size(), untouched ? 1 : 0);
        EXPECT_EQ(recordText(guide + QStringLiteral("/raw.txt")),
            untouched ? QStringLiteral("The user's own guide.") : QStringLiteral("Guide text"));
        EXPECT_FALSE(QFileInfo::exists(staging(id)));
    }
}

} // namespace
} // namespace velmora::test
