/*
 * These tests drive a Submitter through its public calls and check two outcomes: the JSON journal
 * it keeps on disk for a session, and the attempts recorded by a scripted publisher. A hand-off
 * through enqueue is journaled as a pending candidate, and a drain that runs apart from the caller
 * then publishes it, unless an editor hold, a draft or a deletion stands in the way. Because
 * publication is asynchronous, tests call waitUntilIdle, end the submitter or hold the publisher
 * before they look at results. Time comes from a clock the tests advance by hand, so retry delays
 * cost no real waiting.
 */
#include "VelmoraTrovik/recordsync/SubmitterTestSupport.h"

#include <QJsonArray>

#include <thread>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The error given to failNext where a test needs an attempt to fail; those tests check that the
// attempt failed, not which error it was.
Error failure()
{
    return Error(SubmissionError::missingSession);
}

// An empty subclass gives these tests their own suite name. GoogleTest builds a new fixture object
// for each test.
class SubmissionQueueTest : public SubmitterTest { };

TEST_F(SubmissionQueueTest, AnEnqueuedContentIsPublishedOnceAndThenRecordedAsPublished)
{
    Submitter& s = make();
    // The result has two layers: the outer one tells whether the hand-off succeeded, the inner one
    // whether it produced a candidate. That is why the tests check both before they dereference
    // twice.
    const auto queued = s.enqueue(content(), Boundary::sourceFinalized, false);
    ASSERT_TRUE(queued);
    ASSERT_TRUE(*queued);
    EXPECT_EQ((*queued)->generation, 1u);
    s.waitUntilIdle();
    ASSERT_EQ(publisher.count(), 1u);
    EXPECT_EQ(publisher.attempts().front(), **queued);

    // Success removes the pending entry and leaves the hash of the published content in its place.
    // The journal and its directory are open to the owner alone.
    const QJsonObject journal = journalObject(session);
    EXPECT_FALSE(journal.contains(u"pending"));
    EXPECT_EQ(journal.value(u"lastPublishedHash").toString(), *Submitter::contentHash(content()));
    EXPECT_EQ(modeOf(journalFile(session)), 0600u);
    EXPECT_EQ(modeOf(journalDirectory()), 0700u);

    // The same content again queues nothing and publishes nothing.
    const auto again = s.enqueue(content(), Boundary::sourceFinalized, false);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
    s.waitUntilIdle();
    EXPECT_EQ(publisher.count(), 1u);
}

TEST_F(SubmissionQueueTest, CandidateRulesForTheSameContentAnotherScopeAndTheSameScope)
{
    Submitter& s = make();
    // The hold keeps the drain from publishing, so each candidate stays in the journal long enough
    // to be inspected.
    s.holdEditor(session);
    const auto first = s.enqueue(content(), Boundary::sourceFinalized, false);
    ASSERT_TRUE(first && *first);
    // The same content, read back from the file, is the same candidate.
    const auto same = s.enqueue(content(), Boundary::sourceFinalized, false);
    ASSERT_TRUE(same && *same);
    EXPECT_EQ(**same, **first);
    EXPECT_EQ(journalObject(session).value(u"generation").toInteger(), 1);

    // Another scope sets the old candidate aside.
    Content elsewhere = content();
    elsewhere.context.root = home.root() + QStringLiteral("/Other Root");
    // The identity was taken from the old root, so it is cleared together with the path change.
    elsewhere.context.rootIdentity.reset();
    const auto moved = s.enqueue(elsewhere, Boundary::sourceFinalized, false);
    ASSERT_TRUE(moved && *moved);
    QJsonObject journal = journalObject(session);
    EXPECT_EQ(journal.value(u"generation").toInteger(), 2);
    ASSERT_EQ(journal.value(u"suspended").toArray().size(), 1);
    // QUuid prints lowercase digits while the journal stores uppercase ones, so the expected id is
    // converted before the case-sensitive comparison.
    EXPECT_EQ(journal.value(u"suspended").toArray().at(0).toObject().value(u"id").toString(),
        (*first)->id.toString(QUuid::WithoutBraces).toUpper());

    // A newer content for the same scope replaces the pending one only.
    Content retitled = elsewhere;
    retitled.title = QStringLiteral("Renamed");
    const auto replaced = s.enqueue(retitled, Boundary::sourceFinalized, false);
    ASSERT_TRUE(replaced && *replaced);
    journal = journalObject(session);
    // The generation counts new candidates: 1 for the first content, 2 for the other root, 3 for
    // the new title. The repeated hand-off did not raise it. The list of suspended candidates
    // keeps its single entry because the replaced candidate had the same scope as its successor.
    EXPECT_EQ(journal.value(u"generation").toInteger(), 3);
    EXPECT_EQ(journal.value(u"suspended").toArray().size(), 1);
    EXPECT_EQ(journal.value(u"pending").toObject().value(u"id").toString(),
        (*replaced)->id.toString(QUuid::WithoutBraces).toUpper());
    // Idle means that no work is running, not that the journal is empty: this returns although a
    // candidate is still pending.
    s.waitUntilIdle();
    EXPECT_EQ(publisher.count(), 0u) << "the editor holds the session";
}

TEST_F(SubmissionQueueTest, ACandidateArrivingWhileAnotherPublishesIsPublishedNextByTheSameDrain)
{
    Submitter& s = make();
    // The publisher must be told to hold before the hand-off, or the first publication could
    // finish before the second content arrives.
    publisher.holdNext();
    const auto a = s.enqueue(content(), Boundary::sourceFinalized, false);
    ASSERT_TRUE(a && *a);
    // Without this wait the second content could replace the first while it is still pending, and
    // one attempt would be seen instead of two.
    publisher.waitUntilHeld();
    const auto b = s.enqueue(content(QStringLiteral("Second title")), Boundary::sourceFinalized, false);
    ASSERT_TRUE(b && *b);
    publisher.release();
    s.waitUntilIdle();

    const auto attempts = publisher.attempts();
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_EQ(attempts[0].id, (*a)->id);
    EXPECT_EQ(attempts[1].id, (*b)->id);
    // Finishing the first publication must not clear the pending entry that the second content put
    // there meanwhile. The recorded hash is that of the second content, the last one published.
    const QJsonObject journal = journalObject(session);
    EXPECT_FALSE(journal.contains(u"pending"));
    EXPECT_EQ(journal.value(u"lastPublishedHash").toString(), *Submitter::contentHash((*b)->content));
}

TEST_F(SubmissionQueueTest, AFailedPublicationStaysAndIsRetriedAfterThirtySecondsOnly)
{
    Submitter& s = make();
    // One failure is scripted, so the second attempt succeeds and clears the pending entry.
    publisher.failNext(failure());
    ASSERT_TRUE(s.enqueue(content(), Boundary::sourceFinalized, false));
    s.waitUntilIdle();
    ASSERT_EQ(publisher.count(), 1u);
    EXPECT_TRUE(journalObject(session).contains(u"pending"));

    // The delay is tested at its edge: 29 seconds after the failure nothing happens, and one more
    // second, 30 in all, triggers the retry.
    clock.advance(std::chrono::seconds(29));
    s.waitUntilIdle();
    EXPECT_EQ(publisher.count(), 1u);
    clock.advance(std::chrono::seconds(1));
    s.waitUntilIdle();
    EXPECT_EQ(publisher.count(), 2u);
    EXPECT_FALSE(journalObject(session).contains(u"pending"));
}

TEST_F(SubmissionQueueTest, WithoutARetryDelayAFailureWaitsForTheNextScan)
{
    // An empty delay turns the timed retry off, which the clock confirms below by having no call
    // waiting.
    Submitter& s = make(publisher.publisher(), std::nullopt);
    publisher.failNext(failure());
    ASSERT_TRUE(s.enqueue(content(), Boundary::sourceFinalized, false));
    s.waitUntilIdle();
    clock.advance(std::chrono::minutes(5));
    s.waitUntilIdle();
    EXPECT_EQ(publisher.count(), 1u);
    EXPECT_EQ(clock.pendingCalls(), 0u);

    // The scan finds the candidate through its journal, so a failure without a retry delay is
    // postponed, not lost.
    s.resumePendingSubmissions();
    s.waitUntilIdle();
    EXPECT_EQ(publisher.count(), 2u);
}

TEST_F(SubmissionQueueTest, TheEditorsDraftAndHoldKeepTheSessionUnpublished)
{
    Submitter& s = make();
    // A hand-off other than leaving the document is ignored while the
    // editor owns a draft: no journal is even created.
    const auto ignored = s.enqueue(content(), Boundary::sourceFinalized, true);
    ASSERT_TRUE(ignored);
    EXPECT_FALSE(*ignored);
    EXPECT_FALSE(QFile::exists(journalFile(session)));

    s.holdEditor(session);
    const auto held = s.enqueue(content(), Boundary::sourceFinalized, false);
    ASSERT_TRUE(held && *held);
    // A scan respects the hold just as the drain after a hand-off does.
    s.resumePendingSubmissions();
    s.waitUntilIdle();
    EXPECT_EQ(publisher.count(), 0u);

    // No draft was checkpointed here, yet the release succeeds. It lifts the hold and gets the
    // waiting candidate published without another hand-off or scan.
    ASSERT_TRUE(s.releaseSavedDraft(session, QStringLiteral("unused")));
    s.waitUntilIdle();
    EXPECT_EQ(publisher.count(), 1u);
}

TEST_F(SubmissionQueueTest, LeavingTheDocumentClearsTheDraftAndTheHoldAndQueuesTheContent)
{
    Submitter& s = make();
    // A checkpointed draft is enough to mark the session as being edited; no holdEditor call is
    // needed.
    ASSERT_TRUE(s.checkpointDraft(QStringLiteral("typed"), kSubmitRaw, session, std::nullopt, std::nullopt));
    ASSERT_TRUE(s.hasActiveEditorOrDraft(session));
    // The last argument again says that the editor owns a draft, but with leaveDocument the
    // content is accepted, whereas sourceFinalized is ignored in that state.
    const auto left = s.enqueue(content(), Boundary::leaveDocument, true);
    ASSERT_TRUE(left && *left);
    s.waitUntilIdle();
    EXPECT_EQ(publisher.count(), 1u);
    EXPECT_FALSE(journalObject(session).contains(u"draft"));
    EXPECT_FALSE(s.hasActiveEditorOrDraft(session));
}

TEST_F(SubmissionQueueTest, DeletionTokensStopPublicationAndAFinishedDeletionLeavesATombstone)
{
    Submitter& s = make();
    // The hold keeps the candidate unpublished, so the deletion begins with something pending.
    s.holdEditor(session);
    ASSERT_TRUE(s.enqueue(content(), Boundary::sourceFinalized, false));
    const auto first = s.beginDeletion(session);
    ASSERT_TRUE(first);
    const auto second = s.beginDeletion(session);
    ASSERT_TRUE(second);
    // Starting a deletion raises the generation too: 1 for the hand-off, 2 for the first token, 3
    // for the second. The second token supersedes the first.
    EXPECT_EQ(journalObject(session).value(u"generation").toInteger(), 3);

    // A stale token changes nothing.
    const QJsonObject before = journalObject(session);
    // Finishing with a superseded token reports success, so the whole journal is compared to show
    // that nothing was touched.
    ASSERT_TRUE(s.finishDeletion(session, *first, false));
    EXPECT_EQ(journalObject(session), before);
    const auto refused = s.enqueue(content(QStringLiteral("During")), Boundary::sourceFinalized, false);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(SubmissionError::missingSession));

    // Kept: the token goes and the pending candidate is published.
    const auto releasedDuringDeletion = s.releaseSavedDraft(session, QString());
    ASSERT_FALSE(releasedDuringDeletion);
    EXPECT_TRUE(releasedDuringDeletion.error().is(SubmissionError::missingSession));
    // The order matters: while a token is in force the release is refused, so the deletion has to
    // be called off before the hold can be lifted.
    ASSERT_TRUE(s.finishDeletion(session, *second, false));
    ASSERT_TRUE(s.releaseSavedDraft(session, QString()));
    s.waitUntilIdle();
    EXPECT_EQ(publisher.count(), 1u);

    // Deleted: a tombstone that refuses every later hand-off.
    const auto third = s.beginDeletion(session);
    ASSERT_TRUE(third);
    ASSERT_TRUE(s.finishDeletion(session, *third, true));
    const QJsonObject tombstone = journalObject(session);
    // The token that stays behind is the tombstone. Even leaveDocument, which gets past a draft,
    // is refused by it.
    EXPECT_TRUE(tombstone.contains(u"deletionToken"));
    EXPECT_FALSE(tombstone.contains(u"pending"));
    const auto late = s.enqueue(content(QStringLiteral("After")), Boundary::leaveDocument, false);
    ASSERT_FALSE(late);
    EXPECT_TRUE(late.error().is(SubmissionError::missingSession));
}

TEST_F(SubmissionQueueTest, TheScanTakesOnlyJournalNamesOfSixtyFourAsciiHexDigitsAndJson)
{
    // One held journal, copied under other names: only a well-formed name
    // is resumed.
    {
        Submitter& writer = make();
        // The hold leaves the candidate pending in the file. It is not carried over to the
        // submitters made below, since the first case does get published.
        writer.holdEditor(session);
        ASSERT_TRUE(writer.enqueue(content(), Boundary::sourceFinalized, false));
    }
    const QString key = Submitter::key(session);
    QString fullWidth = key;
    // U+FF10 is the fullwidth digit zero. Unicode classes it as a digit, so a check that is not
    // limited to ASCII would let this name through.
    fullWidth[0] = QChar(0xFF10);
    // Each refused name breaks one rule: 63 digits instead of 64, a letter outside the hex range,
    // an uppercase extension after 64 valid digits, and a digit that is not ASCII. Uppercase hex
    // digits are accepted.
    const struct {
        QString name;
        bool resumed;
    } cases[] = {
        { key.toUpper() + QStringLiteral(".json"), true },
        { key.left(63) + QStringLiteral(".json"), false },
        { QStringLiteral("g") + key.mid(1) + QStringLiteral(".json"), false },
        { key.left(63) + QStringLiteral("0.JSON"), false },
        { fullWidth + QStringLiteral(".json"), false },
    };
    const QString original = journalFile(session);
    // The journal is moved to a name the scan does not take, so the copy made for each case is the
    // one file that could be resumed.
    ASSERT_TRUE(QFile::rename(original, journalDirectory() + QStringLiteral("/kept")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ScriptedPublisher scan;
        const QString copy = journalDirectory() + u'/' + c.name;
        ASSERT_TRUE(QFile::copy(journalDirectory() + QStringLiteral("/kept"), copy));
        Submitter& s = make(scan.publisher());
        s.resumePendingSubmissions();
        s.waitUntilIdle();
        // The submitter publishes through this iteration's local publisher, so it is ended before
        // that publisher goes out of scope.
        submitter.reset();
        EXPECT_EQ(scan.count(), c.resumed ? 1u : 0u);
        ASSERT_TRUE(QFile::remove(copy));
    }
}

TEST_F(SubmissionQueueTest, ScanRequestsDuringAScanCauseExactlyOneMorePass)
{
    std::mutex mutex;
    int listings = 0;
    std::binary_semaphore entered { 0 };
    std::binary_semaphore proceed { 0 };
    // The listing function runs on another thread and uses the locals by reference; the mutex
    // guards the counter between that thread and the test.
    Submitter& s = make(publisher.publisher(), std::chrono::seconds(30), [&](const QString&) {
        int n = 0;
        {
            std::lock_guard guard(mutex);
            n = ++listings;
        }
        // The first listing alone blocks, which keeps the first scan open while more requests come
        // in. Later passes run straight through.
        if (n == 1) {
            entered.release();
            proceed.acquire();
        }
        return std::optional<QStringList>(QStringList {});
    });
    s.resumePendingSubmissions();
    // Waiting here makes sure that both further requests arrive during the first pass. They merge
    // into one more pass, so two listings are expected, not three.
    entered.acquire();
    s.resumePendingSubmissions();
    s.resumePendingSubmissions();
    proceed.release();
    s.waitUntilIdle();
    std::lock_guard guard(mutex);
    EXPECT_EQ(listings, 2);
}

TEST_F(SubmissionQueueTest, TheQuitFlushPublishesLocalCandidatesAndLeavesSharedOnes)
{
    const QString cloudSession = sessionNamed(QStringLiteral("6B2C3D4E-5F60-4B7C-9D8E-0F1A2B3C4D5E"));
    finish(cloudSession);
    Content shared = contentOf(cloudSession);
    shared.context.shared = true;
    {
        // A run whose every attempt failed, with no retry.
        ScriptedPublisher failing;
        // One failure for each of the two sessions. With no retry delay, both candidates stay
        // pending in their journals for the next submitter.
        for (int i = 0; i < 2; ++i)
            failing.failNext(failure());
        Submitter& first = make(failing.publisher(), std::nullopt);
        ASSERT_TRUE(first.enqueue(content(), Boundary::sourceFinalized, false));
        ASSERT_TRUE(first.enqueue(shared, Boundary::sourceFinalized, false));
        first.waitUntilIdle();
        ASSERT_EQ(failing.count(), 2u);
    }
    Submitter& s = make();
    // The attempts are read right after this call without waiting for idle, so the flush has to
    // publish before it returns. Of the two pending candidates the shared one must remain in its
    // journal.
    s.flushWritesForQuit();
    const auto attempts = publisher.attempts();
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts.front().content.sessionDirectory, session);
    EXPECT_TRUE(journalObject(cloudSession).contains(u"pending"));
    EXPECT_FALSE(journalObject(session).contains(u"pending"));
}

// A quit while a publication runs, with a newer content handed over just
// before it: the flush runs on a thread of its own, as the quit runs it, and
// then the submitter ends, as the application's teardown ends it: the newer
// content is published after the running one and nothing stays pending.
TEST_F(SubmissionQueueTest, AQuitWhileAPublicationRunsLeavesTheNewestContentPublished)
{
    Submitter& s = make();
    publisher.holdNext();
    const auto running = s.enqueue(content(), Boundary::sourceFinalized, false);
    ASSERT_TRUE(running && *running);
    publisher.waitUntilHeld();
    const auto newer
        = s.enqueue(content(QStringLiteral("Handed over at the quit")), Boundary::leaveDocument, false);
    ASSERT_TRUE(newer && *newer);

    // The flush leaves the session to the drain that holds it; the
    // submitter's end waits for that drain.
    std::thread quit([&s] { s.flushWritesForQuit(); });
    // The join returns while the publisher is still held. A flush that waited for the running
    // publication would hang here, because the release comes afterwards.
    quit.join();
    publisher.release();
    submitter.reset();

    const auto attempts = publisher.attempts();
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_EQ(attempts[0].id, (*running)->id);
    EXPECT_EQ(attempts[1].id, (*newer)->id);
    const QJsonObject journal = journalObject(session);
    EXPECT_FALSE(journal.contains(u"pending"));
    EXPECT_EQ(journal.value(u"lastPublishedHash").toString(), *Submitter::contentHash((*newer)->content));
}

// A journal that does not read is never written over: it is kept beside, as
// it was, and the content starts a new journal.
TEST_F(SubmissionQueueTest, UnreadableJournalsAreKeptAsideAsTheyWereAndANewOneIsStarted)
{
    // For a readable journal the next candidate takes the stored generation plus one, so 3 gives 4
    // and 0 gives 1. Unknown keys and null optionals are tolerated. The last column is not used
    // for unreadable journals.
    const struct {
        const char* name;
        QByteArray bytes;
        bool readable;
        qint64 nextGeneration;
    } cases[] = {
        { "only a generation", R"({"generation":3})", true, 4 },
        { "an unknown key", R"({"generation":0,"future":true})", true, 1 },
        { "null optionals", R"({"generation":2,"pending":null,"draft":null})", true, 3 },
        { "no generation", R"({"pending":null})", false, 0 },
        { "a negative generation", R"({"generation":-1})", false, 0 },
        { "a candidate without its boundary",
            R"({"generation":1,"pending":{"id":"5A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","generation":1,"content":{}}})",
            false, 0 },
        { "not JSON", "{", false, 0 },
    };
    Submitter& s = make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Writing the whole file again also drops the hash recorded by the previous case, so the
        // same content is queued anew each time.
        writeJournal(session, c.bytes);
        const auto queued = s.enqueue(content(), Boundary::sourceFinalized, false);
        s.waitUntilIdle();
        if (!c.readable) {
            ASSERT_TRUE(queued && *queued);
            // The new journal takes nothing from the unreadable one and counts from 1.
            EXPECT_EQ((*queued)->generation, 1u);
            const QDir folder(journalDirectory());
            const QStringList aside
                = folder.entryList({ Submitter::key(session) + QStringLiteral(".unreadable-*.json") }, QDir::Files);
            ASSERT_EQ(aside.size(), 1);
            QFile file(folder.filePath(aside.first()));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), c.bytes);
            // Removed so that the next unreadable case again finds exactly one file set aside.
            ASSERT_TRUE(file.remove());
            continue;
        }
        ASSERT_TRUE(queued && *queued);
        EXPECT_EQ((*queued)->generation, quint64(c.nextGeneration));
    }
}

TEST_F(SubmissionQueueTest, AJournaledLanguageThisVersionDoesNotKnowIsKeptAndTheRecordTakesThePreferredOne)
{
    // The last column is the language the published record should take: zh-Hant-TW selects zhTW,
    // and an empty list falls back to English.
    const struct {
        const char* name;
        QStringList preferred;
        AppLanguage written;
    } cases[] = {
        { "English preferred", { QStringLiteral("en-GB") }, AppLanguage::en },
        { "Traditional Chinese preferred", { QStringLiteral("zh-Hant-TW"), QStringLiteral("en") },
            AppLanguage::zhTW },
        { "Simplified Chinese preferred", { QStringLiteral("zh-Hans-CN") }, AppLanguage::zhCN },
        { "nothing preferred", {}, AppLanguage::en },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Submitter& s = make();
        // The candidate must stay unpublished while its journal is edited on disk.
        s.holdEditor(session);
        Content value = content();
        value.preferredLanguages = c.preferred;
        ASSERT_TRUE(s.enqueue(value, Boundary::sourceFinalized, false));
        // A later version journaled the record in a language this one does
        // not know.
        QJsonObject journal = journalObject(session);
        QJsonObject pending = journal.value(u"pending").toObject();
        QJsonObject stored = pending.value(u"content").toObject();
        stored.insert(QStringLiteral("language"), QStringLiteral("ja"));
        pending.insert(QStringLiteral("content"), stored);
        // Each lookup returned a copy, so the changed content has to be put back into the
        // candidate and the candidate into the journal.
        journal.insert(QStringLiteral("pending"), pending);
        writeJournal(session, QJsonDocument(journal).toJson(QJsonDocument::Compact));

        // A draft checkpoint writes the journal again around the candidate.
        ASSERT_TRUE(
            s.checkpointDraft(QStringLiteral("typed"), kSubmitRaw, session, std::nullopt, std::nullopt));
        const QJsonObject rewritten
            = journalObject(session).value(u"pending").toObject().value(u"content").toObject();
        // The submitter read the edited file and wrote the code back as it stood, rather than
        // replacing it with a language it knows.
        EXPECT_EQ(rewritten.value(u"language").toString(), QStringLiteral("ja"));
        EXPECT_TRUE(journalObject(session).contains(u"draft"));

        // All cases share one publisher, so the new attempt is counted relative to those before
        // it.
        const size_t before = publisher.attempts().size();
        ASSERT_TRUE(s.releaseSavedDraft(session, QStringLiteral("typed")));
        s.waitUntilIdle();
        const std::vector<Candidate> attempts = publisher.attempts();
        ASSERT_EQ(attempts.size(), before + 1);
        EXPECT_EQ(AppLanguage(attempts.back().content.language), c.written);
        // The published candidate carries both values: the language chosen for the record and the
        // journaled code it stands in for.
        EXPECT_EQ(attempts.back().content.unknownLanguageCode, QStringLiteral("ja"));
    }
}

TEST_F(SubmissionQueueTest, ContentsSurviveTheJournalFieldByFieldAndAbsentFieldsStayOut)
{
    Submitter& s = make();
    s.holdEditor(session);
    Content plain = content();
    ASSERT_TRUE(s.enqueue(plain, Boundary::sourceFinalized, false));
    const QJsonObject stored = journalObject(session).value(u"pending").toObject().value(u"content").toObject();
    // An unset optional leaves its key out entirely instead of being stored as null.
    for (const char* key : { "configuredFolderName", "overview", "editingBaseline" })
        EXPECT_FALSE(stored.contains(QLatin1String(key))) << key;
    EXPECT_TRUE(stored.value(u"sessionDirectory").toString().startsWith(QLatin1String("file:///")));

    Content full = content();
    full.configuredFolderName = QStringLiteral("Projects");
    full.overview = QStringLiteral("We agreed.");
    full.insights = { recordarchivetest::card(1, QStringLiteral("Ship on Friday")) };
    full.editingBaseline = Archive::EditingBaseline { QStringLiteral("abc"), std::nullopt, std::nullopt };
    full.purpose = LongSessionPromptPurpose::personal;
    for (const Content& value : { plain, full }) {
        const auto first = s.enqueue(value, Boundary::sourceFinalized, false);
        ASSERT_TRUE(first && *first);
        // Read back from the file and compared field by field: the same
        // candidate, not a new one.
        const auto second = s.enqueue(value, Boundary::sourceFinalized, false);
        ASSERT_TRUE(second && *second);
        // An equal id shows that no field was lost on the way through the file: a difference would
        // have made this a new candidate.
        EXPECT_EQ((*second)->id, (*first)->id);
        EXPECT_EQ((*second)->content, value);
    }
}

TEST_F(SubmissionQueueTest, KeysAndHashesFollowThePathAndEveryField)
{
    const QString base = home.root() + QStringLiteral("/Sessions/A");
    // A trailing slash and a "." segment do not change the key, so different spellings of one path
    // share a journal. Its 64 characters match the name length the scan requires.
    EXPECT_EQ(Submitter::key(base + u'/'), Submitter::key(base));
    EXPECT_EQ(Submitter::key(home.root() + QStringLiteral("/Sessions/./A")), Submitter::key(base));
    EXPECT_EQ(Submitter::key(base).size(), 64);
    ASSERT_TRUE(QDir().mkpath(base));
    // The target exists, so the link really resolves. The keys still differ, which shows that the
    // key does not follow symbolic links.
    ASSERT_TRUE(QFile::link(base, home.root() + QStringLiteral("/Link")));
    EXPECT_NE(Submitter::key(home.root() + QStringLiteral("/Link")), Submitter::key(base));

    Content one = content();
    one.insights = { recordarchivetest::card(1, QStringLiteral("Ship on Friday")) };
    Content other = one;
    // The change sits inside a nested insight, so the hash has to cover list elements as well as
    // the top-level fields.
    other.insights[0].point = QStringLiteral("Ship on Monday");
    EXPECT_EQ(*Submitter::contentHash(one), *Submitter::contentHash(one));
    EXPECT_NE(*Submitter::contentHash(one), *Submitter::contentHash(other));
}

} // namespace
} // namespace velmora::test
