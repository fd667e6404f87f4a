/*
 * Checks how the workbench finds text in a transcript draft, loads drafts, journals them and saves
 * them. The first two tests drive a LongSessionRawDraftProjection directly, and the rest go
 * through the WorkbenchRecordTest fixture. There, finishedSession() makes a session, open() shows
 * it and type() edits it. The drafts object then turns the edited state fields into journal or
 * session files, and the tests compare those files with the fields and with what the view model
 * shows. Ownership of the working draft, its baseline and its context are the shared state that
 * decides whether a reload, checkpoint or save takes effect.
 */
#include "VelmoraTrovik/workbench/WorkbenchRecordTestSupport.h"

#include "VelmoraTrovik/workbench/LongSessionRawDraftProjection.h"
#include "support/LongSessionOwnersFixture.h"

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

using Range = LongSessionRawDraftProjection::Range;
// Compared in full with the error shown when a journal write fails, so a change of wording on the
// screen has to be made here too.
const QString kRefusal = QStringLiteral("This transcript cannot be saved until transcription is complete.");

} // namespace

// ---- Find in the displayed draft ----

TEST(RawDraftProjectionTest, matchesAreNonOverlappingCharacterRangesOfTheDisplayedText)
{
    // Expected ranges are half open, start then end, and count positions in the displayed text. In
    // "aaaa" the query "aa" gives 0 to 2 and 2 to 4; the overlapping hit at 1 is not reported,
    // because the search goes on from the end of the last match.
    struct Case {
        const char* name;
        QString markdown;
        QString query;
        QList<Range> expected;
    };
    // A thumbs-up followed by a skin tone modifier is two code points and four UTF-16 units, yet
    // it is displayed as one character. The "a" after it is therefore expected at 1 to 2, where
    // plain QString indexes would give 4 to 5.
    const QString skinToned = QStringLiteral("\U0001F44D\U0001F3FDab");
    const std::vector<Case> cases {
        { "empty query", QStringLiteral("aaaa"), QString(), {} },
        { "two letters in four", QStringLiteral("aaaa"), QStringLiteral("aa"), { { 0, 2 }, { 2, 4 } } },
        { "after a skin-toned emoji", skinToned, QStringLiteral("a"), { { 1, 2 } } },
        { "bold markers are not text", QStringLiteral("**bold** words"), QStringLiteral("*"), {} },
        { "the word between markers", QStringLiteral("**bold** words"), QStringLiteral("bold"),
            { { 0, 4 } } },
        { "case counts", QStringLiteral("Bold bold"), QStringLiteral("bold"), { { 5, 9 } } },
        { "empty draft", QString(), QStringLiteral("a"), {} },
    };
    for (const Case& c : cases) {
        // A projection keeps its last search, so each case gets a new one and cannot be answered
        // from the case before.
        LongSessionRawDraftProjection projection;
        EXPECT_EQ(projection.matchRanges(c.markdown, c.query), c.expected) << c.name;
    }
}

TEST(RawDraftProjectionTest, searchesOncePerDraftAndQueryAndForgetsOnAChange)
{
    LongSessionRawDraftProjection projection;
    projection.matchRanges(QStringLiteral("one two one"), QStringLiteral("one"));
    // The text has 11 characters; 9 is a marker that can be told from a computed length, so the
    // later check proves the set value was kept.
    projection.setContentLength(9);
    // An empty query neither searches nor touches the kept query.
    EXPECT_TRUE(projection.matchRanges(QStringLiteral("one two one"), QString()).isEmpty());
    EXPECT_EQ(projection.query(), QStringLiteral("one"));
    EXPECT_EQ(projection.matchRanges(QStringLiteral("one two one"), QStringLiteral("one")),
        (QList<Range> { { 0, 3 }, { 8, 11 } }));
    // One search for three calls: the empty query is not counted, and the repeated draft and query
    // are answered from the kept ranges.
    EXPECT_EQ(projection.searchCount(), 1);
    EXPECT_EQ(projection.contentLength(), 9);

    EXPECT_EQ(projection.matchRanges(QStringLiteral("one two one"), QStringLiteral("two")),
        (QList<Range> { { 4, 7 } }));
    EXPECT_EQ(projection.searchCount(), 2);
    EXPECT_EQ(
        projection.matchRanges(QStringLiteral("two"), QStringLiteral("two")), (QList<Range> { { 0, 3 } }));
    EXPECT_EQ(projection.searchCount(), 3);
    // A length set for the earlier draft must not be read as the length of the new one, so it is
    // empty again.
    EXPECT_FALSE(projection.contentLength());
}

// ---- Loading drafts ----

TEST_F(WorkbenchRecordTest, reloadingTheOwnedSessionKeepsItsScopeAndAnotherSessionStartsOver)
{
    const Store first = finishedSession(QStringLiteral("First words."));
    const Store second = finishedSession(QStringLiteral("Second words."));
    open(first);
    ASSERT_TRUE(state.fields().rawEditContext);
    EXPECT_EQ(state.fields().rawEditContext->root, recordsRoot());
    EXPECT_FALSE(state.fields().editorOwnsWorkingDraft);
    type(QStringLiteral("First words, edited."));
    ASSERT_TRUE(state.fields().editorOwnsWorkingDraft);

    // A scope stamped on the draft stays through a reload of the same session.
    LongRecordSubmitter::Context stamped = *state.fields().rawEditContext;
    // An identity that opening the session would not produce tells a context that was kept from
    // one that was built anew with equal values.
    stamped.rootIdentity = QStringLiteral("1:2");
    state.update([&](Fields& f) { f.rawEditContext = stamped; });
    // With no directory given, the load counts as a reload of the session already bound: the
    // baseline moves to the loaded text, while context and ownership stay.
    drafts->synchronizeRawDraft(QStringLiteral("From the store."), std::nullopt);
    EXPECT_EQ(state.fields().rawEditContext, stamped);
    EXPECT_TRUE(state.fields().editorOwnsWorkingDraft);
    EXPECT_EQ(state.fields().rawEditBaseline, QStringLiteral("From the store."));

    // Naming another session's directory ends the ownership and replaces the stamped context, so
    // edits made for the first session cannot be filed under the second.
    drafts->synchronizeRawDraft(QStringLiteral("Second words."), second.directory());
    EXPECT_FALSE(state.fields().editorOwnsWorkingDraft);
    ASSERT_TRUE(state.fields().rawEditContext);
    EXPECT_NE(state.fields().rawEditContext, stamped);
    EXPECT_EQ(state.fields().rawEditDirectory, second.directory());
}

TEST_F(WorkbenchRecordTest, aJournaledDraftIsAdoptedOverTheScreensTextAndOwned)
{
    const Store store = finishedSession(QStringLiteral("Screen words."));
    // The journal has to be there before open(), since opening is the step that looks for it and
    // adopts its text.
    ASSERT_TRUE(submitter->checkpointDraft(QStringLiteral("Journaled words."),
        QStringLiteral("Screen words."), store.directory(), std::nullopt, std::nullopt));

    open(store);

    EXPECT_EQ(state.fields().rawEditDraft, QStringLiteral("Journaled words."));
    // The baseline stays at the text on screen rather than the journaled text, so the adopted
    // draft still differs from it and counts as an unsaved edit.
    EXPECT_EQ(state.fields().rawEditBaseline, viewModel.formattedRawText());
    EXPECT_TRUE(state.fields().editorOwnsWorkingDraft);
}

// ---- Checkpoints ----

TEST_F(WorkbenchRecordTest, anUnchangedCheckpointIsWrittenOnceAndEachChangeWritesAgain)
{
    const Store store = finishedSession();
    open(store);
    type(QStringLiteral("Edited once."));
    // A call that reaches the journal writes it again once its file is gone.
    const auto writtenAgain = [&] {
        // With the file removed first, its presence afterwards shows that this very call wrote it.
        // The checkpoint returns true in both cases, so its result alone cannot tell a write from
        // a skip.
        QFile::remove(journalFile(store.directory()));
        EXPECT_TRUE(drafts->checkpointRawDraftLocally(false));
        return QFile::exists(journalFile(store.directory()));
    };
    EXPECT_TRUE(writtenAgain());
    EXPECT_EQ(
        journal(store.directory())[QStringLiteral("draft")].toObject()[QStringLiteral("text")].toString(),
        QStringLiteral("Edited once."));
    // The skip rests on what was last written, not on the file: the file is gone here and the
    // unchanged draft is still not written again.
    EXPECT_FALSE(writtenAgain());

    LongRecordSubmitter::Context otherScope = *state.fields().rawEditContext;
    otherScope.rootIdentity = QStringLiteral("9:9");
    // The changes pile up in this order on one session. Each must cause one write and then settle,
    // so each entry has to differ from the state its predecessors left.
    const std::vector<std::pair<const char*, std::function<void()>>> changes {
        { "draft", [&] { type(QStringLiteral("Edited twice.")); } },
        { "scope", [&] { state.update([&](Fields& f) { f.rawEditContext = otherScope; }); } },
        { "record baseline",
            [&] {
                state.update([](Fields& f) {
                    f.rawEditArchiveBaseline
                        = LongSessionRecordArchive::EditingBaseline { QStringLiteral("ab"), std::nullopt,
                              std::nullopt };
                });
            } },
        { "folder identity",
            [&] {
                // The same path, another folder.
                ASSERT_TRUE(QDir().rename(store.directory(), store.directory() + QStringLiteral(".old")));
                // The old folder keeps its files under the new name, and the path now leads to an
                // empty directory. A comparison of paths alone would miss the change.
                ASSERT_TRUE(QDir().mkpath(store.directory()));
            } },
    };
    for (const auto& [name, change] : changes) {
        change();
        EXPECT_TRUE(writtenAgain()) << name;
        EXPECT_FALSE(writtenAgain()) << name;
    }
}

TEST_F(WorkbenchRecordTest, noCheckpointWithoutAnEditOrWithoutASessionFolder)
{
    const Store store = finishedSession();
    open(store);
    EXPECT_TRUE(drafts->checkpointRawDraftLocally(false));
    // Setting the field directly bypasses type(), so the draft differs from its baseline without
    // being owned by the editor, and that is not enough for a checkpoint.
    state.update([](Fields& f) { f.rawEditDraft = QStringLiteral("Changed, not by the user."); });
    EXPECT_TRUE(drafts->checkpointRawDraftLocally(false));
    EXPECT_FALSE(QFile::exists(journalFile(store.directory())));

    drafts->synchronizeRawDraft(QStringLiteral("Nothing bound."), std::nullopt);
    coordinator.reset();
    // The opposite case: the editor owns the draft, but there is no folder to write to. The
    // checkpoint still reports true, as there is nothing it could have failed at.
    state.update([](Fields& f) {
        f.rawEditDirectory.reset();
        f.editorOwnsWorkingDraft = true;
    });
    EXPECT_TRUE(drafts->checkpointRawDraftLocally(false));
    EXPECT_EQ(journalWrites.load(), 0);
    EXPECT_FALSE(drafts->rawDraftCheckpoint().lastSuccessful);
}

TEST_F(WorkbenchRecordTest, aFailedCheckpointShowsTheRefusalAndIsTriedAgain)
{
    const Store store = finishedSession();
    open(store);
    type(QStringLiteral("Edited."));
    failJournalWrites = true;
    EXPECT_FALSE(drafts->checkpointRawDraftLocally(false));
    EXPECT_EQ(viewModel.rawEditError(), kRefusal);
    // A failed write must not be remembered as successful, or the retry below would be skipped as
    // unchanged.
    EXPECT_FALSE(drafts->rawDraftCheckpoint().lastSuccessful);

    failJournalWrites = false;
    // Clears the shown refusal first, so the empty error at the end shows that the successful
    // retry raised no new one.
    test::owners(viewModel).transcript().editErrorCleared();
    EXPECT_TRUE(drafts->checkpointRawDraftLocally(false));
    EXPECT_TRUE(drafts->rawDraftCheckpoint().lastSuccessful);
    EXPECT_FALSE(viewModel.rawEditError());
}

// A save made inline while a save on the store's writer has not come back
// (an action that saves first, right after a focus loss) overtakes it: the
// session's files are written in the order asked, the newer text is the
// one stored and shown, and the older save moves no baseline back.
TEST_F(WorkbenchRecordTest, anInlineSaveOvertakesASaveOnTheStoresWriterAndItsTextIsTheOneKept)
{
    struct Case {
        const char* name;
        bool structured;
    };
    for (const Case& c : { Case { "the transcript", false }, Case { "the AI draft", true } }) {
        SCOPED_TRACE(c.name);
        const Store store = finishedSession(QStringLiteral("Spoken words."));
        open(store);
        const QString older = QStringLiteral("Spoken words, saved on the writer.");
        const QString newer = QStringLiteral("Spoken words, saved inline after it.");
        // The structured draft is set straight in the state, while the transcript goes through
        // type(), which also makes the editor its owner.
        const auto edit = [&](const QString& text) {
            if (c.structured)
                state.update([&](Fields& f) { f.structuredEditDraft = text; });
            else
                type(text);
        };
        edit(older);
        // A QCoro task runs at once up to its first suspension, so this save starts with the older
        // text, before the next edit replaces it.
        QCoro::Task<bool> onWriter
            = c.structured ? drafts->saveStructuredDraftAsync(false) : drafts->saveRawDraftAsync(false);
        edit(newer);
        ASSERT_TRUE(
            c.structured ? drafts->saveStructuredDraftIfNeeded(false) : drafts->saveRawDraftIfNeeded(false));
        (void)QCoro::waitFor(std::move(onWriter));
        // Lets whatever the older save still has queued arrive before the checks; a late move of
        // the baseline would show up here.
        QCoreApplication::processEvents();

        // File, screen and baseline must agree on the newer text. The structured draft lands in
        // the clean file, the transcript in the edited raw file.
        if (c.structured) {
            EXPECT_EQ(fileText(store.cleanURL()), newer);
            EXPECT_EQ(viewModel.structuredText(), newer);
            EXPECT_EQ(state.fields().structuredEditBaseline, newer);
            EXPECT_EQ(viewModel.structureError(), std::nullopt);
        } else {
            EXPECT_EQ(fileText(store.editedRawURL()), newer);
            EXPECT_EQ(viewModel.rawText(), newer);
            EXPECT_EQ(state.fields().rawEditBaseline, newer);
            EXPECT_EQ(viewModel.rawEditError(), std::nullopt);
        }
    }
}

} // namespace velmora::test
