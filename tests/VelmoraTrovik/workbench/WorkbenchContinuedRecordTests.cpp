/*
 * Checks that text typed after a finished record was continued and stopped again reaches the
 * record file, and what becomes of it when that file was changed outside the app first. Both tests
 * start from continueAndStop(), which leaves a record file with both spoken lines and an editor
 * that owns no draft yet. Typing then makes the draft the editor's own,
 * persistCurrentSessionBeforeLeaving() hands it over, and the submitter either writes it to the
 * record or leaves the file alone and keeps the text elsewhere.
 */
#include "VelmoraTrovik/workbench/WorkbenchViewTestSupport.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/workbench/LongSessionDocumentTitlebar.h"
#include "VelmoraTrovik/workbench/LongSessionWorkspaceHeader.h"

#include "VelmoraRecords/store/RecordConflictRecovery.h"

#include <QDirIterator>

#include <QToolButton>

#include <algorithm>

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

using CaptureResult = LongSessionRoadCoordinator::CaptureStartResult;

// The record view over a coordinator whose capture starts at once, so a
// finished record can be continued and stopped again offscreen.
class WorkbenchContinuedRecordTest : public WorkbenchViewTest {
protected:
    // The hooks are filled in before rebuildCoordinator(), so that the coordinator the tests use
    // is built with them. The capture hook returns a default result without suspending, which is
    // why recording can start with no audio device.
    WorkbenchContinuedRecordTest()
    {
        hooks.liveTranscriptStoreFactory = [this] { return storeAt(newSessionDirectory()); };
        hooks.audioCaptureStart = [](QUuid) -> QCoro::Task<CaptureResult> { co_return CaptureResult {}; };
        rebuildCoordinator();
        navigation.follow(viewModel);
        makeSubmitter();
    }

    // Needs store to be set. The path comes from the archive state kept with the session, which
    // does not exist until the app has first written the record; until then the result is empty.
    // The waits therefore ask again on each pass instead of keeping a path.
    QString recordFile()
    {
        const auto archived = LongSessionRecordArchive::loadState(store->directory());
        return archived ? archived->filePath : QString();
    }

    // Opens the finished record (the app writes it), continues it from the
    // title bar's microphone, records one more line and stops.
    void continueAndStop()
    {
        store = finishedSession(QStringLiteral("Spoken before."));
        shownView();
        navigation.setPage(WorkbenchPage::workspace);
        bindToView(*store);
        // waitUntilIdle() covers only work the submitter already has, so the polling around it
        // covers work that is still to be handed in. The first record must be on disk before the
        // session is continued.
        ASSERT_TRUE(waitUntil([&] {
            submitter->waitUntilIdle();
            return fileText(recordFile()).contains(QStringLiteral("Spoken before."));
        }));

        QToolButton* microphone = view->documentTitlebar()->actions()->microphoneButton();
        ASSERT_TRUE(microphone->isEnabled());
        QTest::mouseClick(microphone, Qt::LeftButton);
        // Both parts are needed: the phase shows that capture runs, and the continuation must hold
        // a value before it is dereferenced below.
        ASSERT_TRUE(waitUntil([&] {
            settle();
            return viewModel.phase() == LongSessionPhase::recording && probe.continuation();
        }));
        // The index comes from the continuation, so the new line follows the segments of the first
        // recording instead of reusing one of their indexes.
        const int next = probe.continuation()->nextSegmentIndex;
        ASSERT_TRUE(store->upsertSegments({ segment(next, QStringLiteral("Spoken after continuing.")) }));
        QCoro::waitFor(coordinator->stopLive());
        settle();
        ASSERT_EQ(viewModel.phase(), LongSessionPhase::completed);
        // The app writes the continued record on its own.
        ASSERT_TRUE(waitUntil([&] {
            submitter->waitUntilIdle();
            settle();
            return fileText(recordFile()).contains(QStringLiteral("Spoken after continuing."));
        }));
        // Both tests rely on this start: the editor shows the continued text but owns nothing, so
        // a later change of ownership can only come from their own typing.
        ASSERT_FALSE(fields().editorOwnsWorkingDraft);
        ASSERT_TRUE(fields().rawEditDraft.contains(QStringLiteral("Spoken after continuing.")));
    }

    std::optional<Store> store;
};

} // namespace

TEST_F(WorkbenchContinuedRecordTest, aSentenceTypedAfterAContinuedRecordingStopsReachesTheRecord)
{
    // An ASSERT inside a helper returns from the helper alone; without this wrapper the test would
    // run on after a failed setup.
    ASSERT_NO_FATAL_FAILURE(continueAndStop());

    typeInView(fields().rawEditDraft + QStringLiteral(" Typed after the second stop."));
    ASSERT_TRUE(fields().editorOwnsWorkingDraft);
    ASSERT_TRUE(viewDrafts().persistCurrentSessionBeforeLeaving());

    // The hand-over above succeeds before the record is known to be written, so the file is polled
    // for the new sentence.
    EXPECT_TRUE(waitUntil([&] {
        submitter->waitUntilIdle();
        return fileText(recordFile()).contains(QStringLiteral("Typed after the second stop."));
    }));
    const QString text = fileText(recordFile());
    EXPECT_TRUE(text.contains(QStringLiteral("Spoken before.")));
    EXPECT_TRUE(text.contains(QStringLiteral("Spoken after continuing.")));
    // A missing journal file passes as well as one without a draft, and the first check keeps
    // journal() from being asked about a file that is not there.
    EXPECT_FALSE(QFile::exists(journalFile(store->directory())) && journal(store->directory()).contains(u"draft"))
        << "the saved draft is released";
}

TEST_F(WorkbenchContinuedRecordTest, anOutsideEditAfterTheContinuedRecordIsKeptAndTheTypedTextStaysLocal)
{
    ASSERT_NO_FATAL_FAILURE(continueAndStop());
    const QString path = recordFile();
    QString outside = fileText(path);
    outside.replace(QStringLiteral("Spoken before."), QStringLiteral("Changed in another editor."));
    {
        // The block ends the QFile's life, which closes it and flushes the bytes before the app
        // compares the record with what it last wrote.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(outside.toUtf8());
    }

    typeInView(fields().rawEditDraft + QStringLiteral(" Typed after the second stop."));
    ASSERT_TRUE(viewDrafts().persistCurrentSessionBeforeLeaving());
    // The file is expected to stay as it is, which polling cannot show, so the submitter is left
    // to finish its work before anything is checked.
    submitter->waitUntilIdle();

    // The whole text is compared, so even a merge that kept the outside edit would fail here.
    EXPECT_EQ(fileText(path), outside);
    // The typed text stays in the session and in the conflict recovery
    // folder; the candidate is done, never tried again for ever.
    EXPECT_FALSE(journal(store->directory()).contains(u"pending"));
    EXPECT_TRUE(fileText(LongSessionTranscriptStore::preferredRawURL(store->directory()))
                    .contains(QStringLiteral("Typed after the second stop.")));
    QStringList copies;
    // The layout below the recovery folder is not relied on: the Markdown files at any depth are
    // read, and one that holds the typed sentence is enough.
    QDirIterator it(*RecordConflictRecovery::defaultDirectory(), { QStringLiteral("*.md") }, QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        copies.append(fileText(it.next()));
    EXPECT_TRUE(std::any_of(copies.begin(), copies.end(),
        [](const QString& copy) { return copy.contains(QStringLiteral("Typed after the second stop.")); }));
}

} // namespace velmora::test
