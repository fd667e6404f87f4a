/*
 * Checks how an edited transcript is saved, repaired on load and chosen for display. A commit puts
 * the text into "raw.edited.txt" and "raw.txt", leaves no "raw.edited.pending" behind and stamps
 * the manifest. Loading finishes a commit that stopped halfway, so several tests write single
 * files by hand to imitate such a state and then call `loaded`. Derived texts are marked stale
 * when the source text really changed. File times and the times passed to a commit matter, because
 * they date an edit and decide whether the record's text or the local one is presented.
 */
#include "LongSessionStoreTestSupport.h"

#include "VelmoraTrovik/markdown/VelmoraInlineMarkdown.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace velmora::test {
namespace {

// Sets access and modification time to the same whole second; milliseconds are dropped, so callers
// pass dates without a fraction. A failed ASSERT leaves this helper but not the calling test.
void setModificationTime(const QString& path, const QDateTime& date)
{
    const qint64 ms = date.toMSecsSinceEpoch();
    const timespec times[2] = { { ms / 1000, 0 }, { ms / 1000, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Gives the tests a session whose "raw.txt" comes from a segment and has never been edited, the
// starting point for each edit and repair.
class LongSessionEditedTranscript : public StoreTest {
protected:
    // A recording with one segment and a structured draft in its manifest.
    Store recordedSession(const QString& text = QStringLiteral("spoken words"))
    {
        // Storing the segment also produces the raw text. Tests that need the text unchanged
        // repeat the default "spoken words".
        Store store = createdStore();
        EXPECT_TRUE(store.upsertSegments({ segment(0, text) }));
        return store;
    }

    // The item is empty apart from its date. Its presence alone makes the insights count as real
    // content, which matters for manual notes in the stale table.
    static LongSessionInsightState insightsWithItem()
    {
        LongSessionInsightState insights;
        insights.updatedAt = utc(2026, 1, 2, 3);
        insights.items.append(LongSessionInsightItem {});
        insights.items.last().createdAt = utc(2026, 1, 2, 3);
        return insights;
    }
};

TEST_F(LongSessionEditedTranscript, ThePendingEditIsShownFirstAndTheInstalledOneIsChangeTested)
{
    // `preferred` includes a pending edit, while `installed` ignores it.
    struct Case {
        QStringList present;
        const char* preferred;
        const char* installed;
    };
    // With raw and pending files present, the reader is shown the pending text, but the installed
    // path is still "raw.txt", the text a new edit has to be compared with. With no file at all,
    // both fall back to the "raw.txt" path, although nothing exists there.
    const Case cases[] = {
        { {}, "raw.txt", "raw.txt" },
        { { "raw.txt" }, "raw.txt", "raw.txt" },
        { { "raw.txt", "raw.edited.txt" }, "raw.edited.txt", "raw.edited.txt" },
        { { "raw.txt", "raw.edited.pending" }, "raw.edited.pending", "raw.txt" },
        { { "raw.txt", "raw.edited.txt", "raw.edited.pending" }, "raw.edited.pending", "raw.edited.txt" },
    };
    for (const Case& c : cases) {
        // A bare directory is enough, since both functions decide by which files exist and not by
        // the manifest.
        const QString directory = newSessionDirectory();
        for (const QString& name : c.present)
            writeBytes(directory + u'/' + name, "x");
        EXPECT_EQ(Store::preferredRawURL(directory), directory + u'/' + QString::fromUtf8(c.preferred));
        EXPECT_EQ(
            Store::preferredInstalledRawURL(directory), directory + u'/' + QString::fromUtf8(c.installed));
    }
}

TEST_F(LongSessionEditedTranscript, ACommitInstallsTheTextInBothFilesAndStampsTheManifest)
{
    const Store store = recordedSession();
    const Result<Manifest> committed
        = store.commitEditedRaw(QStringLiteral("new text\nline two"), utc(2026, 1, 3), false);
    ASSERT_TRUE(committed);
    EXPECT_EQ(readText(store.editedRawURL()), QStringLiteral("new text\nline two"));
    EXPECT_EQ(readText(store.rawURL()), QStringLiteral("new text\nline two"));
    EXPECT_FALSE(QFileInfo::exists(store.pendingEditedRawURL()));
    // Whitespace and the line break are left out: "newtext" and "linetwo" have 7 characters each,
    // together 14.
    EXPECT_EQ(committed->rawCharacterCount, 14);
    EXPECT_EQ(
        committed->previewText, VelmoraInlineMarkdown::listPreviewText(QStringLiteral("new text\nline two")));
    EXPECT_EQ(committed->rawEditedAt, utc(2026, 1, 3));
    EXPECT_EQ(committed->updatedAt, utc(2026, 1, 3));
    // The returned manifest must equal the stored one, so a caller can use it without loading
    // again.
    EXPECT_EQ(loaded(store), *committed);
    // The exact listing also shows that no temporary file is left over.
    EXPECT_EQ(entriesOf(store.directory()), QStringList({ "manifest.json", "raw.edited.txt", "raw.txt" }));

    // Installing with nothing pending is an error that names the missing file, so a caller can
    // tell it from a failed write.
    const Result<void> nothingPending = store.installPendingEditedRaw();
    ASSERT_FALSE(nothingPending);
    ASSERT_TRUE(nothingPending.error().as<FileError>());
    EXPECT_EQ(nothingPending.error().as<FileError>()->fileCode(), FileErrorCode::NSFileNoSuchFileError);
}

TEST_F(LongSessionEditedTranscript, OnlyAChangedTextMarksTheDerivedTextsStale)
{
    // The middle flags describe what exists before the commit; the last two say what must be stale
    // after it.
    struct Case {
        const char* name;
        bool changed;
        bool structureFields;
        bool cleanFile;
        bool manualNote;
        bool insightItems;
        bool structureStale;
        bool insightsStale;
    };
    // Structure goes stale if either its manifest fields or "clean.txt" exist. Insights on a
    // recording go stale as soon as they exist, but on a manual note they need at least one item.
    // The first row has both kinds and the same text, so nothing goes stale.
    const Case cases[] = {
        { "same text", false, true, true, false, true, false, false },
        { "changed, structure fields", true, true, false, false, false, true, false },
        { "changed, only clean.txt", true, false, true, false, false, true, false },
        { "changed, nothing derived", true, false, false, false, false, false, false },
        { "changed, recording with insights", true, false, false, false, false, false, true },
        { "changed, note with untouched insights", true, false, false, true, false, false, false },
        { "changed, note with insight items", true, false, false, true, true, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = recordedSession();
        ASSERT_TRUE(store.updateManifest([&](Manifest& m) -> Result<Store::ManifestChange> {
            if (c.structureFields)
                m.structureStatus = QStringLiteral("completed");
            if (c.manualNote)
                m.isManualNote = true;
            // The row's name takes part in the setup: a name containing "insights" gets an insight
            // state without items. Renaming a row can therefore change what it tests.
            if (c.insightItems || std::string(c.name).find("insights") != std::string::npos) {
                LongSessionInsightState insights;
                insights.updatedAt = utc(2026, 1, 2, 3);
                m.insights = c.insightItems ? insightsWithItem() : insights;
            }
            return Store::ManifestChange::write;
        }));
        if (c.cleanFile)
            writeBytes(store.cleanURL(), "draft");
        const QString text = c.changed ? QStringLiteral("different") : QStringLiteral("spoken words");
        const Result<Manifest> committed = store.commitEditedRaw(text, utc(2026, 1, 3), false);
        ASSERT_TRUE(committed);
        // An unset flag counts as not stale, so a commit need not write `false`.
        EXPECT_EQ(committed->structureSourceStale.value_or(false), c.structureStale);
        EXPECT_EQ(committed->insightsSourceStale.value_or(false), c.insightsStale);
        // Saving the same text still counts as an edit and gets the new date.
        EXPECT_EQ(committed->rawEditedAt, utc(2026, 1, 3));
        // With the last argument `false`, a commit neither removes the draft file nor creates one.
        EXPECT_EQ(QFileInfo::exists(store.cleanURL()), c.cleanFile);
    }
}

TEST_F(LongSessionEditedTranscript, AnEditWritesTheMarkdownPreviewAndOlderManifestsKeepTheirs)
{
    const Store store = recordedSession();
    ASSERT_TRUE(store.commitEditedRaw(QStringLiteral("**old** text"), utc(2026, 1, 3), false));
    EXPECT_EQ(loaded(store).previewText, QStringLiteral("old text"));
    // A manifest written by an older version keeps its preview until the next edit.
    ASSERT_TRUE(store.updateManifest([](Manifest& m) -> Result<Store::ManifestChange> {
        m.previewText = QStringLiteral("written before");
        return Store::ManifestChange::write;
    }));
    // Loading through a new store shows that the preview is taken from the manifest and not
    // computed again from the transcript.
    EXPECT_EQ(loaded(storeAt(store.directory())).previewText, QStringLiteral("written before"));
    const Result<Manifest> committed = store.commitEditedRaw(
        QStringLiteral("# Title\nBody **bold**  text\n- [ ] buy milk"), utc(2026, 1, 4), false);
    ASSERT_TRUE(committed);
    // The heading is left out, the bold marks and the checkbox are removed, the double space
    // becomes one, and the two remaining lines are joined by a space.
    EXPECT_EQ(committed->previewText, QStringLiteral("Body bold text buy milk"));
    EXPECT_EQ(loaded(storeAt(store.directory())).previewText, QStringLiteral("Body bold text buy milk"));
}

TEST_F(LongSessionEditedTranscript, ClearingTheDraftRemovesCleanTextOnlyWhileItIsAsRead)
{
    const Store store = recordedSession();
    // All four structure fields are filled first, so the checks below see each one being reset.
    ASSERT_TRUE(store.updateManifest([](Manifest& m) -> Result<Store::ManifestChange> {
        m.structuredCharacterCount = 5;
        m.structureModeID = QStringLiteral("notes");
        m.structureStatus = QStringLiteral("completed");
        m.structureSourceStale = false;
        return Store::ManifestChange::write;
    }));
    writeBytes(store.cleanURL(), "draft");
    const Result<Manifest> cleared = store.commitEditedRaw(QStringLiteral("promoted"), utc(2026, 1, 3), true);
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->structuredCharacterCount, 0);
    EXPECT_FALSE(cleared->structureModeID);
    EXPECT_FALSE(cleared->structureStatus);
    // This tests that the optional is empty, not that it holds `false`: once the draft is gone
    // there is nothing that could be stale.
    EXPECT_FALSE(cleared->structureSourceStale);
    EXPECT_FALSE(QFileInfo::exists(store.cleanURL()));

    // "clean.txt" rewritten after it was read is not removed, and the commit
    // says so; the text itself is committed.
    writeBytes(store.cleanURL(), "draft");
    // A copy of the environment keeps the hook away from the other stores of this test.
    Store::Environment changing = environment;
    bool changed = false;
    // The hook runs during the commit's atomic writes, after the draft was read. It replaces the
    // draft once and returns 0, which lets the write go on; this imitates another writer getting
    // in between.
    changing.faultHook = [&](AtomicWriteStep) {
        if (!changed) {
            changed = true;
            writeBytes(store.cleanURL(), "a newer draft");
        }
        return 0;
    };
    const Result<Manifest> refused
        = Store(store.directory(), changing).commitEditedRaw(QStringLiteral("again"), utc(2026, 1, 4), true);
    // The call reports failure although the new text is in place, so a caller must not take an
    // error to mean that nothing was saved.
    EXPECT_FALSE(refused);
    EXPECT_EQ(readText(store.cleanURL()), QStringLiteral("a newer draft"));
    EXPECT_EQ(readText(store.editedRawURL()), QStringLiteral("again"));
    EXPECT_EQ(loaded(store).structuredCharacterCount, 0);
}

TEST_F(LongSessionEditedTranscript, LoadRunsExactlyOneRepairInOrderOfPrecedence)
{
    // An interrupted commit: the pending text is installed, dated by its file.
    {
        // Each block uses its own session, so no repair can affect the next one.
        const Store store = recordedSession();
        ASSERT_TRUE(store.commitEditedRaw(QStringLiteral("first edit"), utc(2026, 1, 3), false));
        writeBytes(store.pendingEditedRawURL(), "second edit");
        // The date differs from that of the first commit, so the check on `rawEditedAt` shows that
        // the file's time is used.
        setModificationTime(store.pendingEditedRawURL(), utc(2026, 1, 4, 5, 6, 7));
        const Manifest manifest = loaded(store);
        EXPECT_EQ(manifest.rawEditedAt, utc(2026, 1, 4, 5, 6, 7));
        // "second" and "edit" make 6 + 4 = 10, without the space.
        EXPECT_EQ(manifest.rawCharacterCount, 10);
        EXPECT_FALSE(QFileInfo::exists(store.pendingEditedRawURL()));
        EXPECT_EQ(readText(store.editedRawURL()), QStringLiteral("second edit"));
        EXPECT_EQ(readText(store.rawURL()), QStringLiteral("second edit"));
    }
    // An open continuation comes first: its journal owns the files.
    {
        const Store store = recordedSession();
        ASSERT_TRUE(store.beginContinuation(utc(2026, 1, 5)));
        writeBytes(store.pendingEditedRawURL(), "pending");
        // While the continuation is open, a load must leave both the pending file and the manifest
        // bytes alone. Installing the edit now would change files the journal still describes.
        const QByteArray before = readBytes(store.manifestURL());
        EXPECT_EQ(loaded(store).rawEditedAt, std::nullopt);
        EXPECT_TRUE(QFileInfo::exists(store.pendingEditedRawURL()));
        EXPECT_EQ(readBytes(store.manifestURL()), before);
    }
    // An installed edit the manifest does not know of is stamped; it marks
    // derived texts stale only when it differs from the segments' text.
    for (const bool differs : { false, true }) {
        SCOPED_TRACE(differs);
        const Store store = recordedSession();
        // The structure mode gives the session something derived; without it no flag would be set
        // even for a different text.
        ASSERT_TRUE(store.updateManifest([](Manifest& m) -> Result<Store::ManifestChange> {
            m.structureModeID = QStringLiteral("notes");
            return Store::ManifestChange::write;
        }));
        // The edited file appears without a commit. "spoken words" equals the segment's text, so
        // in that round only the date is added.
        writeBytes(store.editedRawURL(), differs ? "not what was said" : "spoken words");
        setModificationTime(store.editedRawURL(), utc(2026, 1, 4));
        const Manifest manifest = loaded(store);
        EXPECT_EQ(manifest.rawEditedAt, utc(2026, 1, 4));
        EXPECT_EQ(manifest.structureSourceStale.value_or(false), differs);
        // The repair also copies the edited text to "raw.txt", so both files agree again as after
        // a normal commit.
        EXPECT_EQ(readText(store.rawURL()), readText(store.editedRawURL()));
    }
    // A "raw.txt" behind its segments is rewritten; one ahead of them is kept.
    {
        const Store store = recordedSession();
        writeBytes(store.rawURL(), "spoken");
        // Filling "raw.txt" up from the segments is not an edit, so the session must not get an
        // edit date.
        EXPECT_EQ(loaded(store).rawEditedAt, std::nullopt);
        EXPECT_EQ(readText(store.rawURL()), QStringLiteral("spoken words"));
        // This text begins with the segment's text and goes on, so rewriting it would lose the
        // words "and more".
        writeBytes(store.rawURL(), "spoken words and more");
        loaded(store);
        EXPECT_EQ(readText(store.rawURL()), QStringLiteral("spoken words and more"));
        // Once edited, the segments no longer count.
        ASSERT_TRUE(store.commitEditedRaw(QStringLiteral("x"), utc(2026, 1, 3), false));
        // An empty "raw.txt" would count as behind its segments, but after an edit the spoken text
        // must not come back over the user's version.
        writeBytes(store.rawURL(), "");
        loaded(store);
        EXPECT_EQ(readText(store.rawURL()), QString());
    }
}

TEST_F(LongSessionEditedTranscript, ThePresentedTextIsTheRecordsWhenNewerElseTheFilesAndNeverBlank)
{
    const Store store = recordedSession();
    // No record snapshot is set yet, so the text comes from the files.
    EXPECT_EQ(store.recoverPresentedRaw(), QStringLiteral("spoken words"));

    LongSessionRecordPresentationSnapshot snapshot;
    snapshot.synchronizedAt = utc(2026, 1, 10);
    // A blank record text is passed over, even though the record is set and the session has no
    // local edit.
    snapshot.rawText = QStringLiteral(" \n ");
    records.snapshot = snapshot;
    EXPECT_EQ(store.recoverPresentedRaw(), QStringLiteral("spoken words"));
    records.snapshot->rawText = QStringLiteral("  from the record ");
    // The record's text is returned with its outer spaces; blankness is tested without trimming
    // the result.
    EXPECT_EQ(store.recoverPresentedRaw(), QStringLiteral("  from the record "));

    // A local edit after the record's last synchronisation wins, and the
    // record is asked with the edited text.
    ASSERT_TRUE(store.commitEditedRaw(QStringLiteral("local"), utc(2026, 1, 11), false));
    EXPECT_EQ(store.recoverPresentedRaw(), QStringLiteral("local"));
    ASSERT_TRUE(records.lastRequest);
    EXPECT_EQ(records.lastRequest->currentEditedRaw, QStringLiteral("local"));
    // The edit is dated 11 January. A synchronisation on the 10th loses to it, one on the 12th
    // wins, with neither text changed.
    records.snapshot->synchronizedAt = utc(2026, 1, 12);
    EXPECT_EQ(store.recoverPresentedRaw(), QStringLiteral("  from the record "));

    records.snapshot.reset();
    // Committing a text of whitespace succeeds, but it is not presented: the caller gets no value
    // instead of a blank string.
    ASSERT_TRUE(store.commitEditedRaw(QStringLiteral("\n \t"), utc(2026, 1, 13), false));
    EXPECT_FALSE(store.recoverPresentedRaw());
    // A directory without any session files gives the same result as a blank text.
    EXPECT_FALSE(storeAt(newSessionDirectory()).recoverPresentedRaw());
}

} // namespace
} // namespace velmora::test
