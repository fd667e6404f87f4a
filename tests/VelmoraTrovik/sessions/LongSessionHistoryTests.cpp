#include "LongSessionStoreTestSupport.h"

#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/values/LongSessionAudioSource.h"

#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/UuidText.h"

#include "support/FinishedInsightState.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTimeZone>

namespace velmora::test {
namespace {

class LongSessionHistory : public StoreTest {
protected:
    // A finished recording named `name` with the given transcript.
    Store session(const QString& name, const QDateTime& startedAt, const QString& text,
        std::optional<QDateTime> lastRecordedAt = std::nullopt)
    {
        const Store store = storeAt(base() + u'/' + name);
        EXPECT_TRUE(store.create(startedAt, std::nullopt, LongSessionAudioSource::microphone));
        if (!text.isEmpty()) {
            EXPECT_TRUE(store.upsertSegments({ segment(0, text) }));
        }
        EXPECT_TRUE(store.markTerminal(startedAt.addSecs(60), 60, 0, QStringLiteral("complete")));
        Manifest manifest = loaded(store);
        manifest.lastRecordedAt = lastRecordedAt;
        EXPECT_TRUE(store.writeManifest(manifest));
        return store;
    }

    QStringList names(const QStringList& directories) const
    {
        QStringList out;
        for (const QString& directory : directories)
            out.append(QFileInfo(directory).fileName());
        return out;
    }

    QStringList listed() const { return names(Store::historySessionDirectories(base(), environment)); }
};

TEST_F(LongSessionHistory, FoldersAreSessionsNewestFirstWithTheGreaterNameOnATie)
{
    session(QStringLiteral("a"), utc(2026, 1, 1), QStringLiteral("one"));
    session(QStringLiteral("b"), utc(2026, 1, 3), QStringLiteral("two"));
    session(QStringLiteral("c"), utc(2026, 1, 3), QStringLiteral("three"));
    // Started first, continued last.
    session(QStringLiteral("d"), utc(2025, 6, 1), QStringLiteral("four"), utc(2026, 2, 1));
    // Not sessions: a folder without a manifest, a plain file, a hidden folder.
    QDir().mkpath(base() + QStringLiteral("/empty"));
    writeBytes(base() + QStringLiteral("/file.json"), "{}");
    session(QStringLiteral(".hidden"), utc(2026, 5, 1), QStringLiteral("h"));
    // Undecodable sort members.
    writeBytes(base() + QStringLiteral("/nodate/manifest.json"), R"({"sessionID":"x"})");
    writeBytes(
        base() + QStringLiteral("/fraction/manifest.json"), R"({"startedAt":"2026-01-01T00:00:00.5Z"})");
    // Deleted elsewhere.
    const Store deleted = session(QStringLiteral("e"), utc(2026, 4, 1), QStringLiteral("gone"));
    ASSERT_EQ(deleted.setSharedRecordDeleted(true, utc(2026, 4, 2)), true);

    EXPECT_EQ(listed(), QStringList({ "d", "c", "b", "a" }));
    // The full listing reads hidden folders too, and drops deleted sessions by row.
    QStringList full;
    for (const Store::HistoryItem& row : Store::listSessions(base(), environment))
        full.append(QFileInfo(row.directory).fileName());
    EXPECT_EQ(full, QStringList({ ".hidden", "d", "b", "c", "a" }));
    EXPECT_FALSE(Store::historyItem(deleted.directory(), true, true, environment));
    EXPECT_TRUE(Store::historySessionDirectories(base() + QStringLiteral("/missing"), environment).isEmpty());
}

TEST_F(LongSessionHistory, ADamagedManifestBesideATranscriptGivesAnUnreadableRowOfThatTranscript)
{
    const Store cut = session(QStringLiteral("cut"), utc(2026, 1, 2), QStringLiteral("spoken words"));
    const QByteArray whole = *PosixFile::readFile(cut.manifestURL());
    const QByteArray half = whole.left(whole.size() / 2);
    writeBytes(cut.manifestURL(), half);
    // A damaged manifest with nothing to read beside it stays out.
    const Store blank = session(QStringLiteral("blank"), utc(2026, 1, 3), QString());
    writeBytes(blank.manifestURL(), "{\"sessionID\":");
    writeBytes(blank.rawURL(), " \n");
    session(QStringLiteral("fine"), utc(2026, 1, 1), QStringLiteral("other words"));

    // Dated by the damaged file, which is newer.
    QStringList all = listed();
    EXPECT_EQ(all.takeLast(), QStringLiteral("fine"));
    all.sort();
    EXPECT_EQ(all, QStringList({ "blank", "cut" }));
    const QStringList directories = Store::historySessionDirectories(base(), environment);
    // Only the history browser asks for such rows.
    EXPECT_EQ(Store::historyPage(directories, 0, 20, environment).items.size(), 1);
    const Store::HistoryPage page = Store::historyPage(directories, 0, 20, environment, true);
    ASSERT_EQ(page.items.size(), 2);
    const Store::HistoryItem& row = page.items[0];
    EXPECT_EQ(row.directory, cut.directory());
    EXPECT_TRUE(row.manifestUnreadable);
    EXPECT_FALSE(page.items[1].manifestUnreadable);
    EXPECT_EQ(QFileInfo(page.items[1].directory).fileName(), QStringLiteral("fine"));
    EXPECT_EQ(row.rawText, QStringLiteral("spoken words"));
    EXPECT_EQ(row.preview, VelmoraInlineMarkdown::listPreviewText(QStringLiteral("spoken words")));
    EXPECT_TRUE(row.manifest.terminal);
    EXPECT_EQ(row.manifest.rawCharacterCount, 11);
    EXPECT_TRUE(page.recoverable.isEmpty());
    const std::optional<Store::HistoryItem> full = Store::unreadableHistoryItem(cut.directory(), true, environment);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->rawText, QStringLiteral("spoken words"));
    EXPECT_FALSE(Store::unreadableHistoryItem(base() + QStringLiteral("/fine"), true, environment));
    // Nothing else lists it, and nothing was written over the damaged file.
    EXPECT_EQ(Store::listSessions(base(), environment).size(), 1);
    EXPECT_EQ(*PosixFile::readFile(cut.manifestURL()), half);
}

TEST_F(LongSessionHistory, AContinuationJournalIsRepairedAndListedWithoutFurtherTests)
{
    const Store store = session(QStringLiteral("j"), utc(2026, 1, 1), QStringLiteral("base text"));
    ASSERT_TRUE(store.beginContinuation(utc(2026, 3, 1)));
    ASSERT_EQ(store.setSharedRecordDeleted(true, utc(2026, 3, 2)), true);
    EXPECT_EQ(listed(), QStringList({ "j" }));
    EXPECT_FALSE(Store::historyItem(store.directory(), false, true, environment));
}

TEST_F(LongSessionHistory, EmptyManualNotesAreHiddenAndWrittenOnesShown)
{
    const Store empty = storeAt(base() + u'/' + UuidText::format(QUuid::createUuid()));
    ASSERT_TRUE(empty.createManualNote(utc(2026, 1, 5), std::nullopt, QStringLiteral("Note")));
    const Store written = storeAt(base() + QStringLiteral("/written"));
    ASSERT_TRUE(written.createManualNote(utc(2026, 1, 4), std::nullopt, QStringLiteral("Note")));
    ASSERT_TRUE(written.commitEditedRaw(QStringLiteral("hello"), utc(2026, 1, 4, 1), false));
    EXPECT_EQ(listed(), QStringList({ "written" }));
    EXPECT_FALSE(Store::historyItem(empty.directory(), false, true, environment));
    EXPECT_FALSE(Store::historyItem(empty.directory(), true, true, environment));
    const auto row = Store::historyItem(written.directory(), true, true, environment);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->rawText, QStringLiteral("hello"));

    // Typed text that reached only the submission's journal (the application
    // ended before the note's files were written): the note is listed, to be
    // opened with that text, and never discarded as empty.
    environment.journaledDraft = [directory = empty.directory()](const QString& session) {
        return session == directory ? std::optional(QStringLiteral("Typed **before** the end.")) : std::nullopt;
    };
    EXPECT_EQ(listed(), QStringList({ names(QStringList { empty.directory() }).front(), "written" }));
    EXPECT_TRUE(Store::historyItem(empty.directory(), false, true, environment));
    EXPECT_EQ(empty.discardEmptyManualNoteIfNeeded(), false);
    EXPECT_TRUE(QFileInfo::exists(empty.directory()));

    // Its card says what the note opens with, as it would once opened and
    // left: the same title, preview and count as a note whose files hold
    // that text.
    const Store left = storeAt(base() + QStringLiteral("/left"));
    ASSERT_TRUE(left.createManualNote(utc(2026, 1, 5), std::nullopt, QStringLiteral("Note")));
    ASSERT_TRUE(left.commitEditedRaw(QStringLiteral("Typed **before** the end."), utc(2026, 1, 5, 1), false));
    for (const bool whole : { false, true }) {
        SCOPED_TRACE(whole ? "a whole row" : "a light row");
        const auto typed = Store::historyItem(empty.directory(), whole, true, environment);
        const auto stored = Store::historyItem(left.directory(), whole, true, environment);
        ASSERT_TRUE(typed);
        ASSERT_TRUE(stored);
        EXPECT_EQ(typed->preview, stored->preview);
        EXPECT_FALSE(typed->preview.isEmpty());
        EXPECT_EQ(typed->manifest.rawCharacterCount, stored->manifest.rawCharacterCount);
        EXPECT_GT(typed->manifest.rawCharacterCount, 0);
        EXPECT_EQ(typed->manifest.displayTitle, stored->manifest.displayTitle);
    }
}

TEST_F(LongSessionHistory, PagesClampTheirOffsetAndSayWhetherMoreFolders)
{
    // Newest first: s5 … s1, with s3 giving no row (deleted elsewhere after listing).
    for (int i = 1; i <= 5; ++i)
        session(QStringLiteral("s%1").arg(i), utc(2026, 1, i), QStringLiteral("text %1").arg(i));
    const QStringList directories = Store::historySessionDirectories(base(), environment);
    ASSERT_EQ(names(directories), QStringList({ "s5", "s4", "s3", "s2", "s1" }));
    ASSERT_EQ(storeAt(directories[2]).setSharedRecordDeleted(true, utc(2026, 2, 1)), true);

    struct Case {
        qsizetype offset;
        qsizetype limit;
        QStringList rows;
        qsizetype next;
        bool hasMore;
    };
    const Case cases[] = {
        { 0, 2, { "s5", "s4" }, 2, true },
        { -7, 2, { "s5", "s4" }, 2, true },
        { 0, 0, { "s5" }, 1, true },
        { 2, 1, { "s2" }, 4, true }, // the folder without a row counts as examined
        { 3, 2, { "s2", "s1" }, 5, false }, // filled on the last folder
        { 4, 1, { "s1" }, 5, false },
        { 1, 10, { "s4", "s2", "s1" }, 5, false },
        { 5, 3, {}, 5, false },
        { 99, 3, {}, 5, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " limit " << c.limit);
        const Store::HistoryPage page = Store::historyPage(directories, c.offset, c.limit, environment);
        QStringList rows;
        for (const Store::HistoryItem& item : page.items)
            rows.append(QFileInfo(item.directory).fileName());
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(page.nextDirectoryOffset, c.next);
        EXPECT_EQ(page.hasMore, c.hasMore);
        EXPECT_TRUE(page.recoverable.isEmpty());
    }

    // A page filled early says more even when nothing further would give a row.
    ASSERT_EQ(storeAt(directories[3]).setSharedRecordDeleted(true, utc(2026, 2, 1)), true);
    ASSERT_EQ(storeAt(directories[4]).setSharedRecordDeleted(true, utc(2026, 2, 1)), true);
    const Store::HistoryPage early = Store::historyPage(directories, 0, 2, environment);
    EXPECT_EQ(early.items.size(), 2);
    EXPECT_TRUE(early.hasMore);
}

TEST_F(LongSessionHistory, APageListsUnfinishedSessionsAsRecoverableAndSortsItsRows)
{
    const Store finished = session(QStringLiteral("f"), utc(2026, 1, 1), QStringLiteral("done"));
    const Store open = storeAt(base() + QStringLiteral("/o"));
    ASSERT_TRUE(open.create(utc(2026, 1, 2), std::nullopt, LongSessionAudioSource::microphone));
    ASSERT_TRUE(open.upsertSegments({ segment(0, QStringLiteral("partial")) }));
    // Given in the wrong order, sorted on the page.
    const Store::HistoryPage page
        = Store::historyPage({ finished.directory(), open.directory() }, 0, 20, environment);
    ASSERT_EQ(page.items.size(), 2);
    EXPECT_EQ(page.items[0].directory, open.directory());
    EXPECT_EQ(page.recoverable, QStringList({ open.directory() }));
}

// A folder copied by hand beside the session's own folder holds the same
// session: its row has an identity of its own, the same at every read, and
// the copy is never recovered as unfinished. A folder alone under another
// name, or beside a folder of another session, is an ordinary row.
TEST_F(LongSessionHistory, AFolderCopiedBesideItsSessionsOwnIsARowApart)
{
    const QUuid id = QUuid::createUuid();
    const Store original = storeAt(base() + u'/' + UuidText::format(id));
    ASSERT_TRUE(original.create(utc(2026, 1, 2), std::nullopt, LongSessionAudioSource::microphone));
    ASSERT_TRUE(original.upsertSegments({ segment(0, QStringLiteral("partial")) }));
    const QString copy = base() + u'/' + UuidText::format(id) + QStringLiteral(" copy");
    ASSERT_TRUE(QDir().mkpath(copy));
    for (const QFileInfo& file : QDir(original.directory()).entryInfoList(QDir::Files | QDir::Hidden))
        ASSERT_TRUE(QFile::copy(file.filePath(), copy + u'/' + file.fileName()));
    const Store lone = session(QStringLiteral("lone"), utc(2026, 1, 1), QStringLiteral("alone"));

    const Store::HistoryPage page = Store::historyPage(
        { original.directory(), copy, lone.directory() }, 0, 20, environment, true);
    ASSERT_EQ(page.items.size(), 3);
    QHash<QString, Store::HistoryItem> rows;
    for (const Store::HistoryItem& row : page.items)
        rows.insert(QFileInfo(row.directory).fileName(), row);
    const Store::HistoryItem& copied = rows[QFileInfo(copy).fileName()];
    EXPECT_TRUE(copied.copiedFolder);
    EXPECT_NE(copied.id, id);
    EXPECT_EQ(copied.manifest.sessionID, id);
    EXPECT_EQ(copied.rawText, QStringLiteral("partial"));
    EXPECT_FALSE(rows[UuidText::format(id)].copiedFolder);
    EXPECT_EQ(rows[UuidText::format(id)].id, id);
    EXPECT_FALSE(rows[QStringLiteral("lone")].copiedFolder);
    EXPECT_EQ(page.recoverable, QStringList({ original.directory() }));
    const std::optional<Store::HistoryItem> full = Store::historyItem(copy, true, true, environment);
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->copiedFolder);
    EXPECT_EQ(full->id, copied.id);
}

TEST_F(LongSessionHistory, ALightRowHoldsTheFirst4096BytesCutInsideACharacter)
{
    // 4095 ASCII bytes, then a three-byte character across the limit.
    const QString text = QString(4095, u'a') + QStringLiteral("中") + QString(900, u'b');
    const Store store = session(QStringLiteral("long"), utc(2026, 1, 1), QString());
    ASSERT_TRUE(store.commitEditedRaw(text, utc(2026, 1, 2), false));
    ASSERT_EQ(readText(store.editedRawURL()), text);
    const auto light = Store::historyItem(store.directory(), false, true, environment);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->rawText, QString(4095, u'a') + QChar(QChar::ReplacementCharacter));
    EXPECT_FALSE(light->cleanText);
    const auto full = Store::historyItem(store.directory(), true, true, environment);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->rawText, text);
    EXPECT_EQ(full->preview, VelmoraInlineMarkdown::listPreviewText(text));
}

TEST_F(LongSessionHistory, ALightRowOfBlankTextShowsTheStoredPreview)
{
    const Store store = session(QStringLiteral("p"), utc(2026, 1, 1), QStringLiteral("words"));
    writeBytes(store.rawURL(), " \n ");
    // The load brings "raw.txt" back to its segments unless the text is
    // someone's; an edited transcript keeps it blank (and its preview too).
    writeBytes(store.editedRawURL(), " \n ");
    Manifest manifest = loaded(store);
    manifest.previewText = QStringLiteral("stored preview");
    ASSERT_TRUE(store.writeManifest(manifest));
    const auto row = Store::historyItem(store.directory(), false, true, environment);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->rawText, QStringLiteral("stored preview"));
}

TEST_F(LongSessionHistory, RowsWithoutTextAreShownOnlyWhileAudioCanStillBeRecognised)
{
    struct Case {
        const char* name;
        bool terminal;
        std::optional<const char*> segmentStatus; // with an audio file that exists
        const char* segmentError;
        bool sourceAudio;
        bool shown;
    };
    const Case cases[] = {
        { "finished, nothing kept", true, std::nullopt, nullptr, false, false },
        { "a failed segment keeps its audio", true, "failed", "timeout", false, true },
        { "engine-empty input needs no retry", true, "failed", "engine_empty_input_detected=x", false,
            false },
        { "a completed segment needs no retry", true, "completed", nullptr, false, false },
        { "unfinished with source audio", false, std::nullopt, nullptr, true, true },
        { "finished source audio is not looked at", true, std::nullopt, nullptr, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = createdStore();
        Manifest manifest = loaded(store);
        manifest.terminal = c.terminal;
        if (c.segmentStatus) {
            Segment s = segment(0, QString(), QString::fromUtf8(*c.segmentStatus));
            if (c.segmentError)
                s.error = QString::fromUtf8(c.segmentError);
            s.audioPath = store.directory() + QStringLiteral("/segment-0.wav");
            writeBytes(*s.audioPath, "RIFF");
            manifest.segments = { s };
        }
        ASSERT_TRUE(store.writeManifest(manifest));
        writeBytes(store.rawURL(), "");
        if (c.sourceAudio)
            writeBytes(store.directory() + QStringLiteral("/source_audio.m4a"), "m4a");
        EXPECT_EQ(bool(Store::historyItem(store.directory(), false, true, environment)), c.shown);
        EXPECT_EQ(Store::hasRetainedRecoveryAudio(manifest, files),
            c.segmentStatus && QByteArray(*c.segmentStatus) == "failed"
                && !QByteArray(c.segmentError).startsWith("engine_empty"));
    }

    // A full row needs its transcript file unless audio can make it again.
    const Store unreadable = createdStore();
    ASSERT_TRUE(unreadable.markTerminal(utc(2026, 1, 2, 4), 1, 5, QStringLiteral("complete")));
    EXPECT_TRUE(Store::historyItem(unreadable.directory(), false, true, environment));
    EXPECT_FALSE(Store::historyItem(unreadable.directory(), true, true, environment));
    const Store rerunnable = createdStore();
    writeBytes(rerunnable.directory() + QStringLiteral("/source_audio.wav"), "RIFF");
    const auto row = Store::historyItem(rerunnable.directory(), true, true, environment);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->rawText, QString());
}

TEST_F(LongSessionHistory, ARowAfterAnInterruptedEditShowsTheRepairedText)
{
    const Store store = session(QStringLiteral("e"), utc(2026, 1, 1), QStringLiteral("spoken"));
    // A commit cut off after its first phase: only the pending file holds the edit.
    writeBytes(store.pendingEditedRawURL(), "edited text");
    const auto row = Store::historyItem(store.directory(), true, true, environment);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->rawText, QStringLiteral("edited text"));
    EXPECT_EQ(readText(store.editedRawURL()), QStringLiteral("edited text"));
}

TEST_F(LongSessionHistory, ANewerRecordPresentationReplacesWhatTheRowShows)
{
    const Store store = session(QStringLiteral("r"), utc(2026, 1, 1), QStringLiteral("local words"));
    ASSERT_TRUE(store.commitEditedRaw(QStringLiteral("local words"), utc(2026, 1, 5), false));
    Manifest manifest = loaded(store);
    LongSessionInsightState own;
    own.updatedAt = utc(2026, 1, 5);
    own.promptPurpose = LongSessionPromptPurpose::personal;
    own.promptPurposeSelectedByUser = true;
    manifest.insights = own;
    ASSERT_TRUE(store.writeManifest(manifest));

    LongSessionRecordPresentationSnapshot snapshot;
    snapshot.title = QStringLiteral("From the record");
    snapshot.rawText = QStringLiteral("record  text\nsecond line");
    snapshot.structuredText = QStringLiteral("# Notes");
    LongSessionInsightItem card;
    card.seq = 4;
    snapshot.insights = { card };
    snapshot.promptPurpose = LongSessionPromptPurpose::meeting;
    snapshot.synchronizedAt = utc(2026, 1, 4);
    records.snapshot = snapshot;
    // Older than the local edit: ignored.
    auto row = Store::historyItem(store.directory(), true, true, environment);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->rawText, QStringLiteral("local words"));
    EXPECT_EQ(row->manifest.displayTitle, manifest.displayTitle);

    records.snapshot->synchronizedAt = utc(2026, 1, 6);
    row = Store::historyItem(store.directory(), true, true, environment);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->rawText, *snapshot.rawText);
    EXPECT_EQ(row->cleanText, QStringLiteral("# Notes"));
    EXPECT_EQ(row->manifest.displayTitle, QStringLiteral("From the record"));
    EXPECT_EQ(row->manifest.displayTitleSource, LongSessionDisplayTitleSource::user);
    EXPECT_EQ(row->manifest.rawCharacterCount, 20);
    EXPECT_EQ(row->manifest.previewText, QStringLiteral("record  text second line"));
    EXPECT_EQ(row->manifest.structuredCharacterCount, 6);
    ASSERT_TRUE(row->manifest.insights);
    EXPECT_EQ(row->manifest.insights->version, 6);
    EXPECT_EQ(row->manifest.insights->phase, QStringLiteral("completed"));
    EXPECT_EQ(row->manifest.insights->finalItems, QList<LongSessionInsightItem>({ card }));
    EXPECT_EQ(row->manifest.insights->digestedCharCount, 24);
    EXPECT_EQ(row->manifest.insights->promptPurpose, LongSessionPromptPurpose::personal);
    EXPECT_EQ(row->manifest.insights->updatedAt, utc(2026, 1, 6));
    EXPECT_EQ(row->id, manifest.sessionID);
    // The light row shows the overview in place of the text when there is one.
    records.snapshot->overview = QStringLiteral("overview");
    row = Store::historyItem(store.directory(), false, true, environment);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->rawText, QStringLiteral("overview"));
    EXPECT_EQ(row->preview, VelmoraInlineMarkdown::listPreviewText(QStringLiteral("overview")));
    ASSERT_TRUE(records.lastRequest);
    EXPECT_EQ(records.lastRequest->currentEditedRaw, QStringLiteral("local words"));
}

// A record read back after the person's edit went through (after a refused
// save, say) still carries the session's summary and cards, which the edit
// made stale: its row shows the edited transcript, as a record never read
// back does, with the session's insights kept and still stale. A summary
// and cards of the record's own (another program's) are shown as before.
TEST_F(LongSessionHistory, ARecordReadBackWithTheSummaryAnEditMadeStaleShowsTheEditedTranscript)
{
    struct Case {
        const char* name;
        QString recordOverview;
        QString recordPoint;
        bool showsTheTranscript;
    };
    const QList<Case> cases {
        { "the session's own summary and card", QStringLiteral("The release was settled."),
            QStringLiteral("Ship on Wednesday"), true },
        { "a summary of another program's", QStringLiteral("Another program's summary."),
            QStringLiteral("Ship on Wednesday"), false },
        { "a card of another program's", QStringLiteral("The release was settled."),
            QStringLiteral("Another program's card"), false },
    };
    const QString edited = QStringLiteral("Typed after the refusal. We agreed to ship.");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = session(QStringLiteral("s%1").arg(++n), utc(2026, 1, 1), QStringLiteral("We agreed to ship."));
        Manifest manifest = loaded(store);
        LongSessionInsightItem card;
        card.seq = 1;
        card.point = QStringLiteral("Ship on Wednesday");
        card.detail = QStringLiteral("Ship on Wednesday, as the record says.");
        card.createdAt = utc(2026, 1, 2);
        card.evidencePolicy = LongSessionInsightEvidencePolicy::userAuthoredRecordV1;
        const LongSessionInsightState own
            = finishedInsightState(card, 18, QStringLiteral("The release was settled."), utc(2026, 1, 2));
        manifest.insights = own;
        ASSERT_TRUE(store.writeManifest(manifest));
        ASSERT_TRUE(store.commitEditedRaw(edited, utc(2026, 1, 5), false));
        ASSERT_EQ(loaded(store).insightsSourceStale, std::optional(true));

        LongSessionRecordPresentationSnapshot snapshot;
        snapshot.title = QStringLiteral("Team sync");
        snapshot.rawText = edited;
        snapshot.overview = c.recordOverview;
        LongSessionInsightItem recordCard;
        recordCard.seq = 1;
        recordCard.point = c.recordPoint;
        snapshot.insights = { recordCard };
        // The record's write that took the edit, a moment after it.
        snapshot.synchronizedAt = utc(2026, 1, 5).addMSecs(400);
        records.snapshot = snapshot;

        for (const bool full : { false, true }) {
            SCOPED_TRACE(full ? "full row" : "light row");
            const auto row = Store::historyItem(store.directory(), full, true, environment);
            ASSERT_TRUE(row);
            EXPECT_EQ(row->manifest.displayTitle, QStringLiteral("Team sync"));
            if (c.showsTheTranscript) {
                EXPECT_EQ(row->preview, VelmoraInlineMarkdown::listPreviewText(edited));
                EXPECT_EQ(row->rawText, edited);
                EXPECT_EQ(row->manifest.previewText, edited);
                EXPECT_EQ(row->manifest.insightsSourceStale, std::optional(true));
                ASSERT_TRUE(row->manifest.insights);
                EXPECT_EQ(row->manifest.insights->summary, own.summary);
            } else {
                EXPECT_EQ(row->preview, VelmoraInlineMarkdown::listPreviewText(c.recordOverview));
                EXPECT_EQ(row->manifest.insightsSourceStale, std::optional(false));
                ASSERT_TRUE(row->manifest.insights);
                EXPECT_EQ(row->manifest.insights->summary, c.recordOverview);
            }
        }
    }
}

TEST_F(LongSessionHistory, TheSummaryPreviewKeepsOnlyLinesWhoseCardsAreShown)
{
    Manifest manifest;
    LongSessionInsightState insights;
    LongSessionInsightItem shown;
    shown.seq = 1;
    insights.items = { shown };
    insights.summary = QStringLiteral("  SOURCES: S1 | TEXT: kept.\nSOURCES: S2 | TEXT: dropped.\n");
    manifest.insights = insights;
    EXPECT_EQ(Store::HistoryItem::summaryPreview(manifest), QStringLiteral("kept."));
    manifest.insights->finalNotesGenerated = true;
    EXPECT_EQ(Store::HistoryItem::summaryPreview(manifest), insights.summary->trimmed());
    manifest.insightsSourceStale = true;
    EXPECT_FALSE(Store::HistoryItem::summaryPreview(manifest));
    manifest.insightsSourceStale.reset();
    manifest.insights->summary = QStringLiteral(" \n");
    EXPECT_FALSE(Store::HistoryItem::summaryPreview(manifest));
}

TEST_F(LongSessionHistory, DefaultTitlesShowThePlainWord)
{
    const Calendar calendar(clock, QTimeZone::systemTimeZone(), QStringLiteral("en_US_POSIX"));
    Manifest manifest;
    manifest.startedAt = utc(2026, 3, 7, 9, 5);
    manifest.displayTitle = LongSessionL10n::defaultLiveTitle(AppLanguage::en, manifest.startedAt);
    EXPECT_EQ(Store::resolvedHistoryDisplayTitle(manifest, AppLanguage::en, std::nullopt, calendar),
        QStringLiteral("Recording"));
    EXPECT_EQ(Store::resolvedHistoryDisplayTitle(manifest, AppLanguage::zhCN, std::nullopt, calendar),
        QStringLiteral("录音"));
    manifest.displayTitleSource = LongSessionDisplayTitleSource::user;
    EXPECT_EQ(Store::resolvedHistoryDisplayTitle(manifest, AppLanguage::en, std::nullopt, calendar),
        *manifest.displayTitle);
    manifest.displayTitle.reset();
    EXPECT_EQ(Store::resolvedHistoryDisplayTitle(manifest, AppLanguage::zhTW, std::nullopt, calendar),
        QStringLiteral("錄音"));
    EXPECT_EQ(
        Store::resolvedHistoryDisplayTitle(manifest, AppLanguage::en, QStringLiteral("call.m4a"), calendar),
        QStringLiteral("call"));
}

} // namespace
} // namespace velmora::test
