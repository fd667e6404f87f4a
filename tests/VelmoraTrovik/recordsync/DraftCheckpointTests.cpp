/*
 * Tests how a submitter stores typed text as a draft in a session's journal, and how that draft
 * holds back publication until its text is saved. Tests go through the `checkpoint` helper and
 * compare the submitter's answers with the journal read straight from disk. While
 * `failJournalWrites` is set, a new draft lives in memory only, and `retryFailedCheckpoints`
 * writes it once the journal can be written again. `make()` has to run before `checkpoint`, which
 * goes through the shared `submitter`.
 */
#include "VelmoraTrovik/recordsync/SubmitterTestSupport.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Draft = LongRecordSubmitter::Draft;

class DraftCheckpointTest : public SubmitterTest {
protected:
    // Passes the same `kSubmitRaw` each time, so calls differ only in text, context and baseline.
    Result<Draft> checkpoint(const QString& text, const std::optional<Context>& context = std::nullopt,
        const std::optional<Archive::EditingBaseline>& baseline = std::nullopt)
    {
        return submitter->checkpointDraft(text, kSubmitRaw, session, context, baseline);
    }

    // A journal that cannot be opened gives the same empty array as an empty file.
    QByteArray journalBytes() const
    {
        QFile file(journalFile(session));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // -1 marks a missing generation; the generations that drafts get in these tests start at 1.
    qint64 journalGeneration() const { return journalObject(session).value(u"generation").toInteger(-1); }
    QJsonObject journalDraft() const { return journalObject(session).value(u"draft").toObject(); }

    // A new folder made before the old one goes, so it cannot take over
    // the old one's file number.
    void replaceSessionFolder()
    {
        const QString fresh = session + u".new"_qs;
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(QDir().mkpath(fresh));
        ASSERT_TRUE(QDir(session).removeRecursively());
        ASSERT_TRUE(QDir().rename(fresh, session));
    }
};

TEST_F(DraftCheckpointTest, CheckpointsRaiseTheGenerationKeepTheFirstScopeAndSurviveAFailedWrite)
{
    Submitter& s = make();
    // Enqueueing while the editor is held leaves a candidate under `pending`, which the
    // checkpoints below must carry along.
    s.holdEditor(session);
    ASSERT_TRUE(s.enqueue(content(), Boundary::sourceFinalized, false));
    const QJsonObject pending = journalObject(session).value(u"pending").toObject();

    const Context firstScope = content().context;
    const Archive::EditingBaseline firstBaseline { u"first"_qs, std::nullopt, std::nullopt };
    const auto first = checkpoint(u"typed once"_qs, firstScope, firstBaseline);
    ASSERT_TRUE(first);
    // The enqueue already took generation 1, so the first draft gets 2: candidates and drafts draw
    // on one counter.
    EXPECT_EQ(first->generation, 2u);
    EXPECT_EQ(journalGeneration(), 2);
    EXPECT_EQ(journalObject(session).value(u"pending").toObject(), pending) << "the candidate is kept";

    // The same text again: the stored draft, nothing written.
    const QByteArray before = journalBytes();
    const auto same = checkpoint(u"typed once"_qs);
    ASSERT_TRUE(same);
    // This call passed no context and no baseline, so equality also shows that the stored scope is
    // kept rather than cleared.
    EXPECT_EQ(*same, *first);
    EXPECT_EQ(journalBytes(), before);

    // A later checkpoint of the same editing run keeps the first scope.
    Context otherScope = firstScope;
    otherScope.root = home.root() + u"/Other"_qs;
    const auto second
        = checkpoint(u"typed twice"_qs, otherScope, Archive::EditingBaseline { u"second"_qs, std::nullopt, std::nullopt });
    ASSERT_TRUE(second);
    EXPECT_EQ(second->generation, 3u);
    EXPECT_EQ(second->context, firstScope);
    EXPECT_EQ(second->editingBaseline, firstBaseline);

    // A failed write keeps the draft in memory, where every question sees it.
    failJournalWrites = true;
    const auto failed = checkpoint(u"typed thrice"_qs);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(s.hasActiveEditorOrDraft(session));
    const auto recovered = s.recoveredDraft(session);
    ASSERT_TRUE(recovered && *recovered);
    EXPECT_EQ((*recovered)->text, u"typed thrice"_qs);
    // The draft took its number although the write failed: 4 in memory, while the journal stays at
    // 3 with the text before it.
    EXPECT_EQ((*recovered)->generation, 4u);
    // Even the matching text is refused here, because the journal still holds the older draft; the
    // error is the one a wrong text gets.
    const auto released = s.releaseSavedDraft(session, u"typed thrice"_qs);
    ASSERT_FALSE(released);
    EXPECT_TRUE(released.error().is(SubmissionError::sourceChanged));
    EXPECT_FALSE(s.retryFailedCheckpoints());
    EXPECT_EQ(journalDraft().value(u"text").toString(), u"typed twice"_qs);

    failJournalWrites = false;
    EXPECT_TRUE(s.retryFailedCheckpoints());
    EXPECT_EQ(journalDraft().value(u"text").toString(), u"typed thrice"_qs);
    // The draft's own 4 and the journal's next number, 3 + 1, agree, so the retry writes 4.
    EXPECT_EQ(journalGeneration(), 4);

    // Saved into the session's files: the draft goes and publication resumes.
    ASSERT_TRUE(s.releaseSavedDraft(session, u"typed thrice"_qs));
    s.waitUntilIdle();
    EXPECT_FALSE(journalObject(session).contains(u"draft"));
    EXPECT_EQ(journalGeneration(), 4) << "a release does not raise the generation";
    EXPECT_EQ(publisher.count(), 1u);
}

TEST_F(DraftCheckpointTest, ARetriedCheckpointTakesTheLargerOfItsOwnAndTheNextJournalGeneration)
{
    // The journal is rewritten between the failed checkpoint and its retry. Over a journal at 2
    // the draft takes 3 in memory. If the journal then stands at 1, its next number is 2 and the
    // draft's 3 wins; if it stands at 7, its next number 8 wins.
    const struct {
        qint64 journalAtRetry;
        qint64 expected;
    } cases[] = { { 1, 3 }, { 7, 8 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.journalAtRetry);
        // A new submitter for each case, so that no draft kept in memory carries over from the one
        // before.
        Submitter& s = make();
        writeJournal(session, R"({"generation":2})");
        failJournalWrites = true;
        ASSERT_FALSE(checkpoint(u"kept in memory"_qs));
        failJournalWrites = false;
        writeJournal(session, QStringLiteral(R"({"generation":%1})").arg(c.journalAtRetry).toUtf8());
        EXPECT_TRUE(s.retryFailedCheckpoints());
        EXPECT_EQ(journalGeneration(), c.expected);
        EXPECT_EQ(journalDraft().value(u"generation").toInteger(), c.expected);
    }
}

TEST_F(DraftCheckpointTest, AnUnwritableJournalKeepsTheDraftInMemoryUntilItCanBeWritten)
{
    Submitter& s = make();
    failJournalWrites = true;
    const auto failed = checkpoint(u"typed"_qs);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(s.hasActiveEditorOrDraft(session));
    // The in-memory draft answers although the journal cannot be written.
    const auto recovered = s.recoveredDraft(session);
    ASSERT_TRUE(recovered && *recovered);
    // With no journal to count from, the first draft takes 1.
    EXPECT_EQ((*recovered)->generation, 1u);
    EXPECT_FALSE(s.retryFailedCheckpoints());

    failJournalWrites = false;
    // A journal turns up at 5 before the retry, so the draft moves from 1 to 5 + 1 = 6 and the
    // generation does not run backwards.
    writeJournal(session, R"({"generation":5})");
    EXPECT_TRUE(s.retryFailedCheckpoints());
    EXPECT_EQ(journalGeneration(), 6);
    EXPECT_EQ(journalDraft().value(u"text").toString(), u"typed"_qs);
}

// A journal that does not read holds no draft back: it is kept aside, and
// the draft goes into a new one.
TEST_F(DraftCheckpointTest, AJournalThatDoesNotReadIsSetAsideAndTheDraftIsWrittenInANewOne)
{
    Submitter& s = make();
    writeJournal(session, "{");
    EXPECT_FALSE(s.hasActiveEditorOrDraft(session));
    const auto recovered = s.recoveredDraft(session);
    ASSERT_TRUE(recovered);
    // Success with an empty optional: an unreadable journal means that no draft is known, not that
    // the question failed.
    EXPECT_FALSE(*recovered);
    ASSERT_TRUE(checkpoint(u"typed"_qs));
    EXPECT_EQ(journalDraft().value(u"text").toString(), u"typed"_qs);
    const QStringList aside = QDir(journalDirectory())
                                  .entryList({ Submitter::key(session) + u".unreadable-*.json"_qs }, QDir::Files);
    EXPECT_EQ(aside.size(), 1);
}

TEST_F(DraftCheckpointTest, ADraftOfAReplacedSessionFolderIsNeverWrittenOrOffered)
{
    Submitter& s = make();
    failJournalWrites = true;
    ASSERT_FALSE(checkpoint(u"typed"_qs));
    failJournalWrites = false;
    replaceSessionFolder();
    EXPECT_FALSE(s.retryFailedCheckpoints());
    // Asked twice, because the first refusal must not let the draft through on a later try, when
    // the new folder stands at the same path.
    EXPECT_FALSE(s.retryFailedCheckpoints());
    EXPECT_FALSE(QFile::exists(journalFile(session)));
    const auto recovered = s.recoveredDraft(session);
    ASSERT_FALSE(recovered);
    EXPECT_TRUE(recovered.error().is(SubmissionError::missingSession));
}

TEST_F(DraftCheckpointTest, AJournalDraftHoldsTheSessionAcrossARestartUntilItsTextIsSaved)
{
    {
        Submitter& s = make();
        ASSERT_TRUE(checkpoint(u"unsaved words"_qs));
        ASSERT_TRUE(s.enqueue(content(), Boundary::sourceFinalized, false));
    }
    // This second submitter plays the restart: it can know the draft and the candidate only from
    // the journal.
    Submitter& s = make();
    s.resumePendingSubmissions();
    s.waitUntilIdle();
    EXPECT_EQ(publisher.count(), 0u) << "a saved draft keeps the record as it is";

    const auto recovered = s.recoveredDraft(session);
    ASSERT_TRUE(recovered && *recovered);
    EXPECT_EQ((*recovered)->text, u"unsaved words"_qs);
    const auto wrongText = s.releaseSavedDraft(session, u"other words"_qs);
    ASSERT_FALSE(wrongText);
    EXPECT_TRUE(wrongText.error().is(SubmissionError::sourceChanged));
    // A release with other words changes nothing, so the draft goes on holding the candidate back.
    EXPECT_TRUE(journalObject(session).contains(u"draft"));

    ASSERT_TRUE(s.releaseSavedDraft(session, u"unsaved words"_qs));
    s.waitUntilIdle();
    EXPECT_EQ(publisher.count(), 1u);
    EXPECT_FALSE(s.hasActiveEditorOrDraft(session));
}

// Whoever lists sessions asks the journal on disk, without a submitter,
// whether typed text of a session waits there: only a draft with text, of
// this very folder, does.
TEST_F(DraftCheckpointTest, TheJournalOnDiskSaysWhetherTypedTextOfTheSessionWaitsThere)
{
    struct Case {
        const char* name;
        QString text;
        bool replaceFolder;
        bool waits;
    };
    // The blank text is checkpointed as successfully as the others; it just does not count as
    // waiting.
    const Case cases[] = {
        { "typed text", u"typed"_qs, false, true },
        { "blank text", u" \n "_qs, false, false },
        { "typed into a folder since replaced", u"typed"_qs, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the draft of the case before would still be in the journal and the first
        // check below would fail.
        QFile::remove(journalFile(session));
        make();
        EXPECT_FALSE(Submitter::hasJournaledDraft(journalDirectory(), session));
        ASSERT_TRUE(checkpoint(c.text));
        submitter.reset();
        if (c.replaceFolder)
            replaceSessionFolder();
        EXPECT_EQ(Submitter::hasJournaledDraft(journalDirectory(), session), c.waits);
    }
}

TEST_F(DraftCheckpointTest, ADeletionInProgressRefusesCheckpointsAndHidesTheDraft)
{
    Submitter& s = make();
    ASSERT_TRUE(checkpoint(u"typed"_qs));
    ASSERT_TRUE(s.enqueue(content(), Boundary::leaveDocument, true));
    ASSERT_TRUE(s.beginDeletion(session));
    const auto refused = checkpoint(u"typed later"_qs);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(SubmissionError::missingSession));
    EXPECT_FALSE(s.hasActiveEditorOrDraft(session)) << "a refused checkpoint does not hold the editor";
    const auto recovered = s.recoveredDraft(session);
    ASSERT_TRUE(recovered);
    // No draft and no error, unlike the replaced folder above, where the same question fails with
    // `missingSession`.
    EXPECT_FALSE(*recovered);
}

} // namespace
} // namespace velmora::test
