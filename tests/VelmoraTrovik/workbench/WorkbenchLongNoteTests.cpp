#include "VelmoraTrovik/workbench/WorkbenchRecordTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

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

} // namespace velmora::test
