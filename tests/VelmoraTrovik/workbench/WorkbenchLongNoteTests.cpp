#include "VelmoraTrovik/workbench/WorkbenchRecordTestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

namespace velmora::test {

namespace {

using HistoryItem = LongSessionTranscriptStore::HistoryItem;

// A note far longer than the head a list reads of a transcript (4,096
// bytes), in plain lines that every reading presents as they are.
QString longNote()
{
    QString note;
    for (int line = 0; note.size() < 130098; ++line)
        note += QStringLiteral("Line %1 of a long note, written by hand and kept whole.\n").arg(line);
    note.truncate(130098);
    return note;
}

const QString kTyped = QStringLiteral(" Typed after the open.");

} // namespace

// A long manual note written and saved through the window's drafts, then
// opened again by a fresh submitter and drafts over the same journal, as
// after a restart.
class WorkbenchLongNoteTest : public WorkbenchRecordTest {
protected:
    Store savedNote(const QString& text)
    {
        EXPECT_TRUE(QCoro::waitFor(coordinator->createManualNote(std::nullopt)));
        const std::optional<QString> directory = viewModel.activeSessionDirectory();
        EXPECT_TRUE(directory);
        drafts->synchronizeRawDraft(viewModel.formattedRawText(), *directory);
        type(text);
        EXPECT_TRUE(drafts->saveRawDraftIfNeeded(false));
        EXPECT_TRUE(drafts->persistCurrentSessionBeforeLeaving());
        submitter->waitUntilIdle();
        return Store(*directory, environment);
    }
    QString transcriptPath(const Store& store) const { return Store::preferredRawURL(store.directory()); }
    QString transcriptOnDisk(const Store& store) const
    {
        QFile file(transcriptPath(store));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The transcript becomes a link to its own bytes: the list still reads
    // its head, the whole read refuses it.
    void refuseWholeRead(const Store& store)
    {
        const QString path = transcriptPath(store);
        const QString aside = home.root() + QStringLiteral("/transcript-aside.txt");
        ASSERT_TRUE(QFile::rename(path, aside));
        ASSERT_TRUE(QFile::link(aside, path));
    }
    void allowWholeRead(const Store& store)
    {
        const QString path = transcriptPath(store);
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::rename(home.root() + QStringLiteral("/transcript-aside.txt"), path));
    }
    // A restart: another submitter and drafts over the same journal, and a
    // window state that starts empty.
    void restart()
    {
        submitter->waitUntilIdle();
        makeSubmitter();
        state.update([](Fields& f) { f = Fields {}; });
    }
};

// The whole read refuses the transcript: what opens is the head the list
// read, and it is shown read-only with the read error, so that no edit of
// it is saved over the whole note.
TEST_F(WorkbenchLongNoteTest, aNoteShownFromItsHeadIsReadOnlyAndSavesNothing)
{
    const QString note = longNote();
    const Store store = savedNote(note);
    ASSERT_EQ(transcriptOnDisk(store), note);
    restart();
    refuseWholeRead(store);

    open(store);
    ASSERT_LT(viewModel.formattedRawText().size(), note.size());
    EXPECT_FALSE(viewModel.rawEditingAllowed());
    ASSERT_TRUE(viewModel.errorMessageValue());
    EXPECT_TRUE(viewModel.errorMessageValue()
                    ->text(AppLanguage::en)
                    .startsWith(QStringLiteral("The whole transcript could not be read.")))
        << viewModel.errorMessageValue()->text(AppLanguage::en).toStdString();

    type(viewModel.formattedRawText() + kTyped);
    EXPECT_FALSE(drafts->saveRawDraftIfNeeded(false));
    submitter->waitUntilIdle();
    EXPECT_EQ(transcriptOnDisk(store), note);

    // Readable again: the whole note opens, editable.
    allowWholeRead(store);
    restart();
    open(store);
    EXPECT_EQ(viewModel.formattedRawText(), note);
    EXPECT_TRUE(viewModel.rawEditingAllowed());
}

// A row the open was given whole (a session shown again in place reads it
// before it prepares the open) stays whole when the preparation's own read
// of the transcript fails.
TEST_F(WorkbenchLongNoteTest, aWholeRowStaysWholeWhenThePreparationCannotReadTheNote)
{
    const QString note = longNote();
    const Store store = savedNote(note);
    restart();
    const HistoryItem whole = itemOf(store);
    ASSERT_EQ(whole.rawText, note);
    refuseWholeRead(store);

    const auto prepared = probe.prepareHistoricalSession(whole);
    EXPECT_FALSE(prepared.wholeTextUnread);
    probe.bindHistoricalSession(prepared);
    EXPECT_EQ(viewModel.formattedRawText(), note);
    EXPECT_TRUE(viewModel.rawEditingAllowed());
    EXPECT_FALSE(viewModel.errorMessageValue());
    allowWholeRead(store);
}

// The open's read refuses the whole note, then the manifest changes before
// the bind (a pass stored something), and the bind reads the row again,
// whole now: that row is what shows, editable, and an edit saves the whole
// note with it, never the head of the first read.
TEST_F(WorkbenchLongNoteTest, aRowReadAgainBeforeTheBindShowsTheWholeNote)
{
    const QString note = longNote();
    const Store store = savedNote(note);
    restart();
    refuseWholeRead(store);
    const auto prepared = probe.prepareHistoricalSession(itemOf(store));
    ASSERT_TRUE(prepared.wholeTextUnread);
    ASSERT_LT(prepared.item.rawText.size(), note.size());
    allowWholeRead(store);
    ASSERT_TRUE(store.updateManifest([&](Manifest& manifest) -> Result<Store::ManifestChange> {
        manifest.updatedAt = manifest.updatedAt.addSecs(60);
        return Store::ManifestChange::write;
    }));

    probe.bindHistoricalSession(prepared);
    drafts->synchronizeRawDraft(viewModel.formattedRawText(), store.directory());
    EXPECT_EQ(viewModel.formattedRawText(), note);
    EXPECT_TRUE(viewModel.rawEditingAllowed());
    EXPECT_FALSE(viewModel.errorMessageValue());

    type(viewModel.formattedRawText() + kTyped);
    EXPECT_TRUE(drafts->saveRawDraftIfNeeded(false));
    submitter->waitUntilIdle();
    EXPECT_EQ(transcriptOnDisk(store), note + kTyped);
}

// Another program saves the note around the open's read, in its two steps:
// its pending transcript appears as the open's load ends (here as the load
// completes a save the quit cut short, after the list was read), and it is
// moved into place while the open asks the note's record. The open reads
// the note whole as that save left it, never the list's head.
TEST_F(WorkbenchLongNoteTest, aSaveMovedIntoPlaceWhileTheOpenReadsIsShownWhole)
{
    const QString note = longNote();
    const Store store = savedNote(note);
    restart();
    const std::optional<HistoryItem> listed = Store::historyItem(store.directory(), false, true, environment);
    ASSERT_TRUE(listed);
    ASSERT_LT(listed->rawText.size(), note.size());

    const QString cutShort = note + QStringLiteral("Saved as the application quit.\n");
    const QString other = cutShort + QStringLiteral("Saved by another program.\n");
    writeBytes(store.pendingEditedRawURL(), cutShort.toUtf8());
    QThread* const main = QCoreApplication::instance()->thread();
    std::atomic<bool> otherPending = false;
    const AtomicFaultHook counting = environment.faultHook;
    environment.faultHook = [&, counting](AtomicWriteStep step) {
        // The load's repair has moved the cut-short save into place.
        if (QThread::currentThread() == main && !otherPending && step == AtomicWriteStep::renamed
            && !QFile::exists(store.pendingEditedRawURL())) {
            otherPending = true;
            writeBytes(store.pendingEditedRawURL(), other.toUtf8());
        }
        return counting(step);
    };
    std::atomic<bool> otherMoved = false;
    const HoldingRecordPresentation moving([&] {
        if (QThread::currentThread() == main && otherPending && !otherMoved)
            otherMoved = ::rename(QFile::encodeName(store.pendingEditedRawURL()).constData(),
                             QFile::encodeName(store.editedRawURL()).constData())
                == 0;
    });
    StoreTest::records.delegate = &moving;

    const auto prepared = probe.prepareHistoricalSession(*listed);
    StoreTest::records.delegate = nullptr;
    environment.faultHook = counting;
    ASSERT_TRUE(otherMoved);
    EXPECT_FALSE(prepared.wholeTextUnread);
    EXPECT_EQ(prepared.item.rawText, other);

    probe.bindHistoricalSession(prepared);
    EXPECT_EQ(viewModel.formattedRawText(), other);
    EXPECT_TRUE(viewModel.rawEditingAllowed());
    EXPECT_FALSE(viewModel.errorMessageValue());
}

} // namespace velmora::test
