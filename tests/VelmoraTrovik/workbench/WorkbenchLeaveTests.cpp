#include "VelmoraTrovik/workbench/WorkbenchRecordTestSupport.h"

#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "support/LongSessionPhaseDrive.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <future>

namespace velmora::test {

namespace {

const QString kRefusal = QStringLiteral("This transcript cannot be saved until transcription is complete.");
const QString kSaveFailed = QStringLiteral("Could not save transcript");

} // namespace

// Leaving a record hands what it shows to the submitter; these record the
// candidates instead of writing records.
class WorkbenchLeaveTest : public WorkbenchRecordTest {
protected:
    WorkbenchLeaveTest() { makeSubmitter(true); }
};

TEST_F(WorkbenchLeaveTest, leavingAfterOnlyTheAiDraftChangedSavesItAndHandsOverUnowned)
{
    const Store store = finishedSession(QStringLiteral("Raw words."));
    open(store);
    state.update([](Fields& f) { f.structuredEditDraft = QStringLiteral("A tidy draft."); });

    EXPECT_TRUE(drafts->persistCurrentSessionBeforeLeaving());

    EXPECT_EQ(state.fields().structuredEditBaseline, QStringLiteral("A tidy draft."));
    const auto candidates = publishedCandidates();
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].boundary, Boundary::leaveDocument);
    EXPECT_EQ(candidates[0].content.structuredText, QStringLiteral("A tidy draft."));
    EXPECT_FALSE(candidates[0].content.editingBaseline);
    EXPECT_EQ(candidates[0].content.sessionDirectory, store.directory());
}

TEST_F(WorkbenchLeaveTest, leavingWithAnEditedRawDraftHandsOverItsRecordBaselineAndReleasesIt)
{
    const Store store = finishedSession(QStringLiteral("Raw words."));
    open(store);
    const LongSessionRecordArchive::EditingBaseline baseline { QStringLiteral("c0ffee"), std::nullopt,
        std::nullopt };
    state.update([&](Fields& f) { f.rawEditArchiveBaseline = baseline; });
    type(QStringLiteral("Raw words, corrected."));

    // While the user holds the draft, automatic hand-offs wait.
    EXPECT_TRUE(drafts->archiveCurrentSessionIfReady(Boundary::derivedCompleted));
    EXPECT_TRUE(publishedCandidates().empty());

    EXPECT_TRUE(drafts->persistCurrentSessionBeforeLeaving());
    EXPECT_FALSE(state.fields().editorOwnsWorkingDraft);
    EXPECT_FALSE(drafts->rawDraftCheckpoint().lastSuccessful);
    EXPECT_EQ(state.fields().rawEditBaseline, QStringLiteral("Raw words, corrected."));
    const auto candidates = publishedCandidates();
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].boundary, Boundary::leaveDocument);
    EXPECT_EQ(candidates[0].content.editingBaseline, baseline);
    EXPECT_TRUE(candidates[0].content.rawText.contains(QStringLiteral("corrected")));
    // The journal keeps no draft once the record was handed over.
    EXPECT_FALSE(journal(store.directory()).contains(QStringLiteral("draft")));
}

TEST_F(WorkbenchLeaveTest, aLiveSessionIsNeverArchived)
{
    const Store store = finishedSession(QStringLiteral("Raw words."));
    open(store);
    for (const LongSessionPhase phase : { LongSessionPhase::recording, LongSessionPhase::paused,
             LongSessionPhase::draining, LongSessionPhase::idle }) {
        test::drivePhase(viewModel, phase);
        for (const Boundary boundary : { Boundary::leaveDocument, Boundary::sourceFinalized })
            EXPECT_TRUE(drafts->archiveCurrentSessionIfReady(boundary));
    }
    EXPECT_TRUE(publishedCandidates().empty());
}

TEST_F(WorkbenchLeaveTest, aBlankTranscriptFileRefusesTheHandOffWithTheRefusalText)
{
    const Store store = finishedSession(QStringLiteral("Raw words."));
    open(store);
    viewModel.structure().draftEditSaved(QStringLiteral("Insightful draft."));
    {
        // The edited transcript wins over the one the segments rebuild.
        QFile raw(store.editedRawURL());
        ASSERT_TRUE(raw.open(QIODevice::WriteOnly | QIODevice::Truncate));
        raw.write(" \n\t\n");
    }
    state.update([](Fields& f) { f.structuredEditDraft = QStringLiteral("Insightful draft, edited."); });
    // The hand-off runs on the submitter's queue: the refusal comes once it
    // has, and the draft is the session's already.
    EXPECT_TRUE(drafts->persistCurrentSessionBeforeLeaving());
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return viewModel.rawEditError() == std::optional(kRefusal);
    }));
    EXPECT_TRUE(publishedCandidates().empty());
    EXPECT_TRUE(fileText(store.cleanURL()).contains(QStringLiteral("Insightful draft, edited.")));
}

TEST_F(WorkbenchLeaveTest, aRecordInNoFolderGoesWhereItsSessionOrNewSessionsAreFiled)
{
    LongSessionSettings(*settingsStore.defaults)
        .setRecordFolderNameStorage(QStringLiteral("  New   sessions "));
    struct Case {
        const char* name;
        std::optional<QString> manifestFolder;
        std::optional<QString> expected;
    };
    for (const Case& c : { Case { "the session's folder", QStringLiteral("Work"), QStringLiteral("Work") },
             Case { "the folder of new sessions", std::nullopt, QStringLiteral("New sessions") } }) {
        const Store store = finishedSession(QStringLiteral("Raw words."));
        Manifest manifest = loaded(store);
        manifest.recordFolderName = c.manifestFolder;
        ASSERT_TRUE(store.writeManifest(manifest));
        open(store);
        state.update([](Fields& f) { f.structuredEditDraft = QStringLiteral("Changed."); });
        EXPECT_TRUE(drafts->persistCurrentSessionBeforeLeaving()) << c.name;
        const auto candidates = publishedCandidates();
        ASSERT_FALSE(candidates.empty()) << c.name;
        EXPECT_EQ(candidates.back().content.configuredFolderName, c.expected) << c.name;
    }
}

// Either leave: the one that waits here, and the one whose removal runs on
// the store's writer before the window moves on.
TEST_F(WorkbenchLeaveTest, leavingAnEmptyManualNoteDeletesItAndArchivesNothing)
{
    for (const bool waitsHere : { true, false }) {
        ASSERT_TRUE(QCoro::waitFor(coordinator->createManualNote(std::nullopt)));
        ASSERT_TRUE(coordinator->transcriptStore());
        const QString note = coordinator->transcriptStore()->directory();
        drafts->synchronizeRawDraft(viewModel.formattedRawText(), note);
        drafts->synchronizeStructuredDraft(viewModel.structuredText(), note);
        state.update([](Fields& f) { f.structuredEditDraft = QStringLiteral(" "); });
        state.update([](Fields& f) { f.structuredEditBaseline = QStringLiteral(" "); });

        if (waitsHere) {
            EXPECT_TRUE(drafts->persistCurrentSessionBeforeLeaving());
        } else {
            const int mainThreadStepsBefore = mainThreadStoreSteps;
            bool left = false;
            drafts->leave([&] { left = true; });
            ASSERT_TRUE(waitUntil([&] { return left; }));
            EXPECT_FALSE(QFileInfo::exists(note));
            EXPECT_FALSE(coordinator->transcriptStore());
            EXPECT_EQ(mainThreadStoreSteps, mainThreadStepsBefore);
        }
        EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(note); })) << waitsHere;
        EXPECT_TRUE(publishedCandidates().empty()) << waitsHere;
    }
}

// Keys typed into an empty note while the leave removes it keep the note and
// reach its record: typed while the removal waits on the store's writer, the
// folder is never removed; typed once the writer removed it but before the
// window heard back, the note is made again in its folder. Either way the
// leave saves the text into the note and hands it over.
TEST_F(WorkbenchLeaveTest, keysTypedIntoAnEmptyNoteWhileItIsRemovedKeepTheNoteAndReachItsRecord)
{
    struct Case {
        const char* name;
        bool typedOnceRemoved;
    };
    const QString typed = QStringLiteral("Typed while the note was being removed.");
    for (const Case& c :
        { Case { "typed while the removal waits", false }, Case { "typed once the folder is gone", true } }) {
        ASSERT_TRUE(QCoro::waitFor(coordinator->createManualNote(std::nullopt))) << c.name;
        ASSERT_TRUE(coordinator->transcriptStore()) << c.name;
        const QString note = coordinator->transcriptStore()->directory();
        drafts->synchronizeRawDraft(viewModel.formattedRawText(), note);
        drafts->synchronizeStructuredDraft(viewModel.structuredText(), note);

        // The store's writer is held until the keys are in, or runs the
        // removal at once while this thread delivers nothing back.
        std::promise<void> gate;
        QCoro::Task<int> held = probe.storeWriter().run([opened = gate.get_future().share(), &c] {
            if (!c.typedOnceRemoved)
                opened.wait();
            return 0;
        });
        bool left = false;
        drafts->leave([&] { left = true; });
        if (c.typedOnceRemoved) {
            QElapsedTimer waited;
            waited.start();
            while (QFileInfo::exists(note) && waited.elapsed() < kWaitTimeoutMs)
                QThread::yieldCurrentThread();
            ASSERT_FALSE(QFileInfo::exists(note)) << c.name;
        }
        type(typed);
        gate.set_value();
        ASSERT_TRUE(waitUntil([&] { return left; })) << c.name;
        (void)QCoro::waitFor(std::move(held));

        EXPECT_TRUE(QFileInfo::exists(note)) << c.name;
        ASSERT_TRUE(coordinator->transcriptStore()) << c.name;
        EXPECT_EQ(coordinator->transcriptStore()->directory(), note) << c.name;
        EXPECT_EQ(state.fields().rawEditBaseline, typed) << c.name;
        const Store kept = storeAt(note);
        EXPECT_TRUE(fileText(kept.editedRawURL()).contains(typed)) << c.name;
        EXPECT_EQ(loaded(kept).isManualNote, true) << c.name;
        const auto candidates = publishedCandidates();
        ASSERT_FALSE(candidates.empty()) << c.name;
        EXPECT_EQ(candidates.back().content.sessionDirectory, note) << c.name;
        EXPECT_TRUE(candidates.back().content.rawText.contains(typed)) << c.name;
    }
}

// A note that shows nothing yet (as it is when it has just been made, and its
// phase change asks for a hand-off) is not handed over, and no refusal is
// shown over the empty editor.
TEST_F(WorkbenchLeaveTest, aNoteNotWrittenInYetIsNotHandedOverAndNothingIsReported)
{
    ASSERT_TRUE(QCoro::waitFor(coordinator->createManualNote(std::nullopt)));
    ASSERT_TRUE(coordinator->transcriptStore());
    const QString note = coordinator->transcriptStore()->directory();
    drafts->synchronizeRawDraft(viewModel.formattedRawText(), note);
    drafts->synchronizeStructuredDraft(viewModel.structuredText(), note);
    for (const Boundary boundary :
        { Boundary::sourceFinalized, Boundary::derivedCompleted, Boundary::leaveDocument }) {
        EXPECT_TRUE(drafts->archiveCurrentSessionIfReady(boundary));
        // A refused hand-off reports once the submitter's queue has run it.
        submitter->waitUntilIdle();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(viewModel.rawEditError(), std::nullopt);
    }
    EXPECT_TRUE(publishedCandidates().empty());
    EXPECT_FALSE(QFile::exists(journalFile(note)));
}

// The whole road through the real record archive: what the user typed is in
// the record's Markdown under the records root.
TEST_F(WorkbenchRecordTest, afterALeaveTheRecordHoldsTheTypedText)
{
    const Store store = finishedSession(QStringLiteral("Spoken words."));
    open(store);
    type(QStringLiteral("Spoken words. And a typed sentence."));
    ASSERT_TRUE(drafts->checkpointRawDraftLocally(false));

    ASSERT_TRUE(drafts->persistCurrentSessionBeforeLeaving());

    submitter->waitUntilIdle();
    ASSERT_TRUE(waitUntil([&] { return !markdownFiles().isEmpty(); }));
    const QStringList files = markdownFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(fileText(files[0]).contains(QStringLiteral("And a typed sentence.")));
}

// The hand-offs of a leave and of a derived update make and journal their
// candidate on the submitter's queue, never on the main thread; only the
// draft's checkpoint, which a leave waits for, is written there. A quit
// right after the leave still writes the record with the typed text.
TEST_F(WorkbenchRecordTest, aLeaveAndADerivedUpdateJournalOffTheMainThreadAndAQuitRightAfterLosesNothing)
{
    const Store store = finishedSession(QStringLiteral("Spoken words."));
    open(store);
    type(QStringLiteral("Spoken words. Typed just before quitting."));
    ASSERT_TRUE(drafts->saveRawDraftIfNeeded(false));
    const int checkpoints = mainThreadJournalWrites;
    EXPECT_GE(checkpoints, 1);

    ASSERT_TRUE(drafts->archiveCurrentSessionIfReady(Boundary::leaveDocument));
    // What the quit does, at once, and the submitter's end after it.
    submitter->flushWritesForQuit();
    submitter->waitUntilIdle();
    EXPECT_EQ(mainThreadJournalWrites, checkpoints);
    const QStringList files = markdownFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(fileText(files[0]).contains(QStringLiteral("Typed just before quitting.")))
        << fileText(files[0]).toStdString();
    EXPECT_FALSE(journal(store.directory()).contains(QStringLiteral("draft")));
    EXPECT_FALSE(journal(store.directory()).contains(QStringLiteral("pending")));

    // A derived update after new insights: journaled on the queue too.
    const int before = journalWrites;
    ASSERT_TRUE(store.updateManifest([](Manifest& m) -> Result<Store::ManifestChange> {
        LongSessionInsightState insights;
        insights.summary = QStringLiteral("A summary that came later.");
        insights.updatedAt = utc(2026, 1, 2, 4);
        m.insights = insights;
        return Store::ManifestChange::write;
    }));
    const auto queued = QCoro::waitFor(submitter->enqueueDerivedUpdateAsync(
        store.directory(), AppLanguage::en, { QStringLiteral("en-US") }));
    ASSERT_TRUE(queued) << queued.error().message(AppLanguage::en).toStdString();
    EXPECT_TRUE(*queued);
    submitter->flushWritesForQuit();
    submitter->waitUntilIdle();
    EXPECT_GT(journalWrites, before);
    EXPECT_EQ(mainThreadJournalWrites, checkpoints);
    EXPECT_TRUE(fileText(files[0]).contains(QStringLiteral("A summary that came later.")))
        << fileText(files[0]).toStdString();
}

// The leave journals the typed draft on the submitter's queue: the window
// moves on only once it is on disk, and no journal write of the leave runs
// on the main thread. A quit right after still puts it in the record.
TEST_F(WorkbenchRecordTest, aLeaveJournalsTheDraftOffTheMainThreadBeforeTheWindowMovesOn)
{
    const Store store = finishedSession(QStringLiteral("Spoken words."));
    open(store);
    type(QStringLiteral("Spoken words. Typed before leaving."));
    const auto journalText = [&] {
        QFile file(journalFile(store.directory()));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };

    bool left = false;
    QString journaledWhenLeft;
    drafts->leave([&] {
        left = true;
        journaledWhenLeft = journalText();
    });
    // The write is queued: the window waits for it.
    EXPECT_FALSE(left);
    EXPECT_TRUE(drafts->isLeaving());
    ASSERT_TRUE(waitUntil([&] { return left; }));
    EXPECT_FALSE(drafts->isLeaving());
    EXPECT_TRUE(journaledWhenLeft.contains(QStringLiteral("Typed before leaving.")))
        << journaledWhenLeft.toStdString();
    EXPECT_GE(journalWrites, 1);
    EXPECT_FALSE(state.fields().editorOwnsWorkingDraft);

    submitter->flushWritesForQuit();
    submitter->waitUntilIdle();
    EXPECT_EQ(mainThreadJournalWrites, 0);
    const QStringList files = markdownFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(fileText(files[0]).contains(QStringLiteral("Typed before leaving.")))
        << fileText(files[0]).toStdString();

    // A quit that comes while a leave waits: its own leave hands the record
    // over before the flush, and the leave asked first still ends.
    open(store);
    type(QStringLiteral("Spoken words. Typed before leaving. Then typed before quitting."));
    left = false;
    drafts->leave([&] { left = true; });
    ASSERT_TRUE(drafts->leaveForQuit());
    submitter->flushWritesForQuit();
    submitter->waitUntilIdle();
    EXPECT_TRUE(fileText(files[0]).contains(QStringLiteral("Then typed before quitting.")))
        << fileText(files[0]).toStdString();
    EXPECT_TRUE(waitUntil([&] { return left; }));
    EXPECT_EQ(mainThreadJournalWrites, 0);
    EXPECT_FALSE(journal(store.directory()).contains(QStringLiteral("draft")));
}

// The leave of a record whose transcript and AI draft were edited makes no
// file step on the main thread: the journal write and the store's
// transcript and manifest writes all run off it, and the window moves on
// once they are stored. A store write that fails keeps the person on the
// record with its message, what they typed journaled and still theirs.
TEST_F(
    WorkbenchRecordTest, aLeaveOfAnEditedRecordWritesNoFileOnTheMainThreadAndAFailedSaveKeepsThePersonThere)
{
    const Store store = finishedSession(QStringLiteral("Spoken words."));
    open(store);
    const QString typed = QStringLiteral("Spoken words. Typed before a save that fails.");
    type(typed);
    state.update([](Fields& f) { f.structuredEditDraft = QStringLiteral("A tidy draft."); });
    const int mainThreadStepsBefore = mainThreadStoreSteps;

    failStoreWrites = true;
    bool left = false;
    drafts->leave([&] { left = true; });
    ASSERT_TRUE(waitUntil([&] { return !drafts->isLeaving(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(left);
    EXPECT_EQ(viewModel.rawEditError(), std::optional(kSaveFailed));
    EXPECT_TRUE(state.fields().editorOwnsWorkingDraft);
    EXPECT_EQ(state.fields().rawEditDraft, typed);
    EXPECT_EQ(journal(store.directory())
                  .value(QStringLiteral("draft"))
                  .toObject()
                  .value(QStringLiteral("text"))
                  .toString(),
        typed);
    EXPECT_NE(fileText(store.cleanURL()), QStringLiteral("A tidy draft."));
    submitter->waitUntilIdle();
    EXPECT_TRUE(markdownFiles().isEmpty());

    // Saving works again: the same leave goes through.
    failStoreWrites = false;
    const int stepsBefore = storeSteps;
    drafts->leave([&] { left = true; });
    EXPECT_FALSE(left);
    ASSERT_TRUE(waitUntil([&] { return left; }));
    EXPECT_GT(storeSteps, stepsBefore);
    EXPECT_EQ(mainThreadStoreSteps, mainThreadStepsBefore);
    EXPECT_EQ(mainThreadJournalWrites, 0);
    EXPECT_EQ(fileText(store.editedRawURL()), typed);
    EXPECT_EQ(fileText(store.cleanURL()), QStringLiteral("A tidy draft."));
    EXPECT_EQ(viewModel.rawEditError(), std::nullopt);
    EXPECT_FALSE(state.fields().editorOwnsWorkingDraft);
    EXPECT_EQ(state.fields().rawEditBaseline, typed);

    submitter->flushWritesForQuit();
    submitter->waitUntilIdle();
    const QStringList files = markdownFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(fileText(files[0]).contains(QStringLiteral("Typed before a save that fails.")))
        << fileText(files[0]).toStdString();
    EXPECT_TRUE(fileText(files[0]).contains(QStringLiteral("A tidy draft.")))
        << fileText(files[0]).toStdString();
    EXPECT_FALSE(journal(store.directory()).contains(QStringLiteral("draft")));
}

// Leaves asked while one waits for its journal write join it: the last
// step given runs once, a leave without a step (the window closing) keeps
// it, and what was typed meanwhile is journaled and handed over as well. A
// refused write runs no step and keeps the draft the person's.
TEST_F(WorkbenchLeaveTest, leavesAskedWhileOneWaitsJoinItAndARefusedWriteRunsNoStep)
{
    const Store store = finishedSession(QStringLiteral("Raw words."));
    open(store);
    type(QStringLiteral("Raw words, first edit."));
    std::vector<QString> ran;
    drafts->leave([&] { ran.push_back(QStringLiteral("home")); });
    drafts->leave([&] { ran.push_back(QStringLiteral("another record")); });
    drafts->leave();
    type(QStringLiteral("Raw words, typed on while the write ran."));
    ASSERT_TRUE(waitUntil([&] { return !drafts->isLeaving(); }));
    EXPECT_EQ(ran, std::vector<QString> { QStringLiteral("another record") });
    const auto candidates = publishedCandidates();
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].boundary, Boundary::leaveDocument);
    EXPECT_TRUE(candidates[0].content.rawText.contains(QStringLiteral("typed on while the write ran")))
        << candidates[0].content.rawText.toStdString();
    EXPECT_EQ(mainThreadJournalWrites, 0);

    type(QStringLiteral("Raw words, a later edit."));
    failJournalWrites = true;
    drafts->leave([&] { ran.push_back(QStringLiteral("refused")); });
    ASSERT_TRUE(waitUntil([&] { return !drafts->isLeaving(); }));
    EXPECT_EQ(ran.size(), 1u);
    EXPECT_EQ(viewModel.rawEditError(), kRefusal);
    EXPECT_TRUE(state.fields().editorOwnsWorkingDraft);
    EXPECT_EQ(state.fields().rawEditDraft, QStringLiteral("Raw words, a later edit."));
    EXPECT_TRUE(submitter->hasActiveEditorOrDraft(store.directory()));
    EXPECT_EQ(publishedCandidates().size(), 1u);
}

// A leave handed over on the queue after the person came back and typed
// again leaves that newer draft journaled and its editor held.
TEST_F(WorkbenchLeaveTest, aLeaveHandedOverLateKeepsTheDraftTypedAfterIt)
{
    const Store store = finishedSession(QStringLiteral("Raw words."));
    open(store);
    type(QStringLiteral("Raw words, first edit."));
    ASSERT_TRUE(drafts->checkpointRawDraftLocally(false));
    const quint64 handed = drafts->rawDraftCheckpoint().generation;
    ASSERT_GT(handed, 0u);
    // Came back and typed: checkpointed before the leave's hand-off ran.
    ASSERT_TRUE(submitter->checkpointDraft(QStringLiteral("Raw words, second edit."),
        QStringLiteral("Raw words."), store.directory(), std::nullopt, std::nullopt));

    LongRecordSubmitter::SessionHandOff late { .sessionDirectory = store.directory(),
        .boundary = Boundary::leaveDocument,
        .language = LongSessionRecordLanguage(AppLanguage::en),
        .editorOwnsDraft = true,
        .handedDraft = handed };
    ASSERT_TRUE(QCoro::waitFor(submitter->enqueueSessionAsync(late)));
    EXPECT_EQ(journal(store.directory())
                  .value(QStringLiteral("draft"))
                  .toObject()
                  .value(QStringLiteral("text"))
                  .toString(),
        QStringLiteral("Raw words, second edit."));
    EXPECT_TRUE(submitter->hasActiveEditorOrDraft(store.directory()));
}

} // namespace velmora::test
