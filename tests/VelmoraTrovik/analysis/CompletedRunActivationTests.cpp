// Publishing a completed run into its session, and what a session opened
// again recovers of its pending run: the activation, or the progress.

#include "VelmoraTrovik/analysis/AnalysisRunTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/LongSessionMeetingArtifact.h"
#include "VelmoraTrovik/sessions/analysis/meeting/CompletedRunActivation.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicRecords.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicSynthesisRun.h"
#include "VelmoraTrovik/sessions/store/LongSessionAnalysisRepositoryError.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;
using Analysis = LongSessionPostMeetingAnalysis;
using Status = LongSessionAnalysisRunStatus;
using Candidate = LongSessionMeetingCandidate;

// An error of another type gives a null string, so a comparison with the expected message fails
// instead of reading through a null pointer.
QString activationMessage(const Error& error)
{
    const auto* failure = error.as<LongSessionAnalysisRepositoryError>();
    return failure ? failure->message : QString();
}

// Holds one session whose text, digest and units belong together: runs and artifacts carry the
// digest, and cards take their positions from the units. completedRun stores what activate then
// publishes, and both use `directory`, so a test may swap the session between calls.
class CompletedRunActivation : public AnalysisRunTest {
protected:
    CompletedRunActivation()
    {
        // The order matters: the text comes from the stored session, the digest from the text, and
        // the units from both.
        directory = session(eightSentences());
        text = storeAt(directory).recoverPresentedRaw().value_or(QString());
        digest = LongSessionStableSHA256::hexDigest(text);
        units = LongSessionSourceSegmenter::unitsByID(LongSessionSourceSegmenter::sourceUnits(text, digest));
    }

    // A card citing unit `n`.
    Candidate card(int n, bool structured = false) const
    {
        Candidate candidate;
        candidate.id = QStringLiteral("C%1").arg(n);
        candidate.type = LongSessionInsightKind::decision;
        candidate.title = QStringLiteral("第%1句要点").arg(n);
        // card(3) gets the ID C3, cites S000003 and is titled 第3句要点. The title matters beyond
        // display, because the evidence check below recognises a card by it.
        candidate.sourceIDs = { cformat("S%06d", n) };
        candidate.firstSourceStartChar = units.value(candidate.sourceIDs.front()).startChar;
        if (structured)
            candidate.meetingPlacement = MeetingTopicPlacement { u"T01"_qs, 1, u"议题"_qs,
                MeetingTopicPlacement::Role::narrative, {} };
        return candidate;
    }

    // A stored completed meeting run of this session with `items` as its
    // final artifact.
    QUuid completedRun(const QList<Candidate>& items, Status status = Status::completed,
        LongSessionAnalysisRunKind kind = LongSessionAnalysisRunKind::postMeeting)
    {
        LongSessionAnalysisRun run;
        run.id = QUuid::createUuid();
        // Read from the stored manifest, so the run belongs to this session unless a test changes
        // it afterwards.
        run.sessionID = loaded(storeAt(directory)).sessionID;
        run.kind = kind;
        run.providerGroup = u"local:qwen3:8b"_qs;
        run.sourceRevisionSHA256 = digest;
        run.status = status;
        run.startedAt = utc(2026, 1, 2, 4);
        run.updatedAt = run.startedAt;
        // The failed window and the two dropped candidates have no effect on the stored items;
        // they are there to appear in the activation warning.
        run.failedWindowIDs = { u"W0003"_qs };
        run.droppedCandidateCounts = std::map<QString, qint64> { { u"W0001"_qs, 2 } };
        EXPECT_TRUE(repository(directory).createRun(run));
        LongSessionMeetingArtifact artifact;
        artifact.sourceRevisionSHA256 = digest;
        artifact.meetingTitle = u"预算复核会"_qs;
        artifact.summary = u"会议确认了预算。"_qs;
        artifact.items = items;
        artifact.createdAt = utc(2026, 1, 2, 4);
        // The artifact is saved for runs of each status, so a refused partial or running run is
        // refused for its status and not for want of a result. The run is created first, because
        // the artifact is filed under its ID.
        EXPECT_TRUE(repository(directory).saveArtifact(artifact, run.id, u"final.json"_qs));
        EXPECT_TRUE(storeAt(directory).setPendingAnalysisRunID(run.id));
        return run.id;
    }

    Result<Analysis::Activation> activate(const QUuid& runID)
    {
        return PMA::activateCompletedRun(directory, runID, runs, environment, evidence);
    }

    // Keeps every item but the ones citing `unplaceable`.
    PMA::EvidenceCheck evidence = [this](const QList<LongSessionInsightItem>& items, const QString&) {
        // Stands in for the check that finds an item's quotation in the text. It reads
        // `unplaceable` through `this` when called, so a test may set that after storing the run
        // and before activating it.
        QList<LongSessionInsightItem> kept;
        for (const LongSessionInsightItem& item : items) {
            if (item.point != unplaceable)
                kept.append(item);
        }
        return kept;
    };

    QString directory;
    QString text;
    QString digest;
    LongSessionSourceSegmenter::UnitsByID units;
    // The title of the card the evidence check drops. A test that runs several cases has to clear
    // it between them.
    QString unplaceable;
};

// One bad citation among five plain cards does not stop publication: the other four are published
// and the loss is told in a warning.
TEST_F(CompletedRunActivation, publishesTheRunsItemsSummaryAndTitle)
{
    const QUuid runID = completedRun({ card(1), card(2), card(3), card(4), card(5) });
    unplaceable = u"第3句要点"_qs;

    const Result<Analysis::Activation> activation = activate(runID);

    ASSERT_TRUE(activation) << activation.error().message(AppLanguage::en).toStdString();
    const Manifest manifest = loaded(storeAt(directory));
    ASSERT_TRUE(manifest.insights);
    // The caller gets the same state that was written to the manifest, so it need not load the
    // session again.
    EXPECT_EQ(activation->state, *manifest.insights);
    const QList<LongSessionInsightItem> finals
        = manifest.insights->finalItems.value_or(QList<LongSessionInsightItem> {});
    ASSERT_EQ(finals.size(), 4);
    QList<qint64> seqs;
    for (const LongSessionInsightItem& item : finals)
        seqs.append(item.seq);
    // The numbers have no gap where the third card fell out: cards 1, 2, 4 and 5 carry 1, 2, 3 and
    // 4.
    EXPECT_EQ(seqs, (QList<qint64> { 1, 2, 3, 4 }));
    EXPECT_EQ(manifest.insights->phase, u"completed"_qs);
    EXPECT_EQ(manifest.insights->summary, std::optional<QString>(u"会议确认了预算。"_qs));
    EXPECT_EQ(manifest.insights->promptPurpose, LongSessionPromptPurpose::meeting);
    EXPECT_EQ(manifest.activeAnalysisRunID, std::optional<QUuid>(runID));
    // Publishing moves the run from pending to active; if it stayed pending, a reopened session
    // would find it to recover again.
    EXPECT_EQ(manifest.pendingAnalysisRunID, std::nullopt);
    EXPECT_EQ(activation->displayTitle, std::optional<QString>(u"预算复核会"_qs));
    EXPECT_EQ(manifest.displayTitle, activation->displayTitle);
    const LongSessionAnalysisRun run = storedRun(directory, runID);
    EXPECT_EQ(run.activationStatus, LongSessionAnalysisActivationStatus::activated);
    // The three lines have three origins: the evidence check (five cards less C3 leaves 4), the
    // run's dropped counts (2 in W0001) and its failed window (W0003).
    EXPECT_EQ(run.activationWarning,
        std::optional<QString>(u"已发布 4 条笔记；跳过 1 条原文定位无效的笔记：C3\n"
                               "提取阶段有 2 条观点未通过来源或数字核对，未收入笔记；原文未变。\n"
                               "有 1 段原文（W0003）模型未能整理，结果不含这些段。"_qs));
}

// Each row breaks one condition and expects three things: its own message, insights equal to those
// before the call, and the failure recorded on the run.
TEST_F(CompletedRunActivation, refusesARunThatNoLongerFitsAndKeepsThePreviousResult)
{
    // `kind` and `partial` are built into the stored run, `session` and `transcript` are edited
    // into it afterwards, and the last two act through the evidence check.
    enum class Fault { kind, session, partial, transcript, structuredLoss, nothingPlaced };
    const std::vector<std::pair<Fault, QString>> rows {
        { Fault::kind, u"运行类型不是录音结束后的全局整理"_qs },
        { Fault::session, u"运行与录音会话不匹配"_qs },
        { Fault::partial, u"运行尚未完整完成：partial"_qs },
        { Fault::transcript, u"原文版本已经变化"_qs },
        { Fault::structuredLoss, u"观点结构中的部分原文引用无效，已保留上次完整结果"_qs },
        { Fault::nothingPlaced, u"最终工件包含 2 条笔记，但没有一条具有可用的原文定位"_qs },
    };
    for (const auto& [fault, message] : rows) {
        SCOPED_TRACE(message.toStdString());
        // A new session for each row, so no row sees the pending run or the insights of another.
        // The text, digest and units from the constructor remain valid because the sentences are
        // the same.
        directory = session(eightSentences());
        unplaceable.clear();
        const QUuid runID = completedRun({ card(1, fault == Fault::structuredLoss), card(2) },
            fault == Fault::partial ? Status::partial : Status::completed,
            fault == Fault::kind ? LongSessionAnalysisRunKind::realtime
                                 : LongSessionAnalysisRunKind::postMeeting);
        // completedRun takes the session's real ID, so the mismatch has to be written over the
        // stored run.
        if (fault == Fault::session) {
            LongSessionAnalysisRun run = storedRun(directory, runID);
            run.sessionID = QUuid::createUuid();
            ASSERT_TRUE(repository(directory).updateRun(run));
        }
        // The run's digest is changed and not the transcript; activation compares the two, so
        // either change makes them differ.
        if (fault == Fault::transcript) {
            LongSessionAnalysisRun run = storedRun(directory, runID);
            run.sourceRevisionSHA256 = LongSessionStableSHA256::hexDigest(u"另一个版本"_qs);
            ASSERT_TRUE(repository(directory).updateRun(run));
        }
        // The lost card is the plain one, but card 1 has a place in the topic structure. With such
        // a card present a partial loss is refused, whereas the plain cards of the test above are
        // published without the lost one.
        if (fault == Fault::structuredLoss)
            unplaceable = u"第2句要点"_qs;
        // Both cards are lost, which differs from losing one: the message counts the 2 notes of
        // the artifact and nothing is published.
        if (fault == Fault::nothingPlaced)
            evidence = [](const QList<LongSessionInsightItem>&, const QString&) {
                return QList<LongSessionInsightItem> {};
            };
        // Read after the setup and just before the call, so the comparison below covers the
        // activation alone.
        const std::optional<LongSessionInsightState> before = loaded(storeAt(directory)).insights;

        const Result<Analysis::Activation> activation = activate(runID);

        ASSERT_FALSE(activation);
        EXPECT_EQ(activationMessage(activation.error()), message);
        EXPECT_EQ(loaded(storeAt(directory)).insights, before);
        const LongSessionAnalysisRun run = storedRun(directory, runID);
        EXPECT_EQ(run.activationStatus, LongSessionAnalysisActivationStatus::failed);
        // Only containment is asked for, so the stored error may hold more than the returned
        // message.
        EXPECT_TRUE(run.activationError && run.activationError->contains(message));
        // Puts back the check that the nothingPlaced row replaced, so that rows can be added after
        // it or reordered.
        evidence = [this](const QList<LongSessionInsightItem>& items, const QString&) {
            QList<LongSessionInsightItem> kept;
            for (const LongSessionInsightItem& item : items) {
                if (item.point != unplaceable)
                    kept.append(item);
            }
            return kept;
        };
    }
}

// Nothing to publish is not the same as nothing placed: no items out of none still publishes the
// summary, while none out of two is refused in the test above.
TEST_F(CompletedRunActivation, anEmptyResultAndAManualNoteStillPublish)
{
    ASSERT_TRUE(storeAt(directory).updateManifest([](Manifest& manifest) -> Result<Store::ManifestChange> {
        manifest.isManualNote = true;
        return Store::ManifestChange::write;
    }));
    const QUuid runID = completedRun({});

    const Result<Analysis::Activation> activation = activate(runID);

    ASSERT_TRUE(activation) << activation.error().message(AppLanguage::en).toStdString();
    // The list is present and empty, which tells a finished result without notes from no result at
    // all.
    EXPECT_EQ(activation->state.finalItems,
        std::optional<QList<LongSessionInsightItem>>(QList<LongSessionInsightItem> {}));
    EXPECT_EQ(activation->state.summary, std::optional<QString>(u"会议确认了预算。"_qs));
    // The run is a meeting run, yet the manual note flag in the manifest decides the purpose and
    // marks it as the user's choice.
    EXPECT_EQ(activation->state.promptPurpose, LongSessionPromptPurpose::personal);
    EXPECT_EQ(activation->state.promptPurposeSelectedByUser, std::optional<bool>(true));
}

// Each step sets a new pending run on the same session, so the three cases follow one another
// without a new fixture.
TEST_F(CompletedRunActivation, recoversOnlyACompletedPendingRunThisProcessHolds)
{
    // Unknown to this process (as after a restart): nothing, no error.
    ASSERT_TRUE(storeAt(directory).setPendingAnalysisRunID(QUuid::createUuid()));
    // The result has two layers: the outer one says whether the recovery failed, the inner one
    // whether there was something to recover. Here the outer succeeds and the inner is empty.
    const auto unknown = PMA::recoverPendingCompletedRun(directory, runs, environment, evidence);
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(*unknown);

    const QUuid running = completedRun({ card(1) }, Status::running);
    const auto stillRunning = PMA::recoverPendingCompletedRun(directory, runs, environment, evidence);
    ASSERT_TRUE(stillRunning);
    EXPECT_FALSE(*stillRunning);
    // No status at all, as opposed to `failed`: the activation of an unfinished run is not even
    // attempted, so it can still be published later.
    EXPECT_EQ(storedRun(directory, running).activationStatus, std::nullopt);

    const QUuid completed = completedRun({ card(1) });
    const auto recovered = PMA::recoverPendingCompletedRun(directory, runs, environment, evidence);
    ASSERT_TRUE(recovered);
    ASSERT_TRUE(*recovered);
    EXPECT_EQ((*recovered)->runID, completed);
    EXPECT_EQ(loaded(storeAt(directory)).activeAnalysisRunID, std::optional<QUuid>(completed));
}

// Adds runs that stopped on the way. They have windows and an earlier error but no final artifact,
// and the tests store the partial results that recovery should find.
class ExtractionProgressRecovery : public CompletedRunActivation {
protected:
    // Makes the new run the pending one, so a further call replaces the run that recovery looks
    // at.
    QUuid pendingRun(Status status, LongSessionAnalysisRunKind kind = LongSessionAnalysisRunKind::postMeeting,
        const QString& providerGroup = u"local:qwen3:8b"_qs)
    {
        LongSessionAnalysisRun run;
        run.id = QUuid::createUuid();
        run.sessionID = loaded(storeAt(directory)).sessionID;
        run.kind = kind;
        run.providerGroup = providerGroup;
        run.sourceRevisionSHA256 = digest;
        run.status = status;
        run.error = u"上次的错误"_qs;
        run.startedAt = utc(2026, 1, 2, 4);
        run.updatedAt = run.startedAt;
        LongSessionAnalysisWindow window;
        window.id = u"W0001"_qs;
        // Three copies of one window, of which the second and third are then renamed, so the total
        // count is 3 in each test.
        run.windows = { window, window, window };
        run.windows[1].id = u"W0002"_qs;
        run.windows[2].id = u"W0003"_qs;
        EXPECT_TRUE(repository(directory).createRun(run));
        EXPECT_TRUE(storeAt(directory).setPendingAnalysisRunID(run.id));
        return run.id;
    }

    // Changes the stored run by reading, editing and writing it. A failed ASSERT in here leaves
    // only this helper, and the test itself goes on.
    void completeWindows(const QUuid& runID, const QStringList& ids)
    {
        LongSessionAnalysisRun run = storedRun(directory, runID);
        run.completedWindowIDs = ids;
        ASSERT_TRUE(repository(directory).updateRun(run));
    }

    // `index` gives the ID and title, `unit` the cited source and its position, so that topic
    // order and source order can differ. topic(1, 5) is T01 with S000005.
    PMA::SynthesizedMeetingTopic topic(int index, int unit) const
    {
        return { cformat("T%02d", index), index, QStringLiteral("议题%1").arg(index), u"谈了要点。"_qs,
            { cformat("S%06d", unit) }, {}, units.value(cformat("S%06d", unit)).startChar };
    }

    // A failed recovery and an empty one both return nothing; the failure is told apart by the
    // expectation recorded here.
    std::optional<Analysis::ExtractionProgress> recover(const QString& raw)
    {
        auto progress = PMA::recoverPendingExtractionProgress(directory, raw, runs, environment);
        EXPECT_TRUE(progress);
        return progress.value_or(std::nullopt);
    }

    static QStringList points(const Analysis::ExtractionProgress& progress)
    {
        QStringList found;
        for (const LongSessionInsightItem& item : progress.items)
            found.append(item.point);
        return found;
    }
};

TEST_F(ExtractionProgressRecovery, findsTopicsPastGapsBeforeWindowResults)
{
    const QUuid runID = pendingRun(Status::running);
    completeWindows(runID, { u"W0001"_qs });
    const auto repo = repository(directory);
    // Index 9 is used by no other topic of this test, so its title shows which artifact the result
    // came from.
    ASSERT_TRUE(repo.saveArtifact(
        QList<PMA::SynthesizedMeetingTopic> { topic(9, 8) }, runID, u"single-window-topics-W0001.json"_qs));
    // Only window results so far: the completed window's topics.
    std::optional<Analysis::ExtractionProgress> progress = recover(text);
    ASSERT_TRUE(progress);
    EXPECT_EQ(points(*progress), QStringList { u"议题9"_qs });
    EXPECT_EQ(progress->completedWindowCount, 1);
    EXPECT_EQ(progress->totalWindowCount, 3);
    EXPECT_EQ(progress->error, std::optional<QString>(u"上次的错误"_qs));

    // Written topics win, found past the missing T03 and T04, in source order.
    for (const auto& [index, unit] : std::vector<std::pair<int, int>> { { 1, 5 }, { 2, 2 }, { 5, 7 } })
        ASSERT_TRUE(repo.saveArtifact(
            topic(index, unit), runID, PMA::synthesizedTopicArtifactName(cformat("T%02d", index))));
    // The same run is read again with both kinds of artifact stored, so the written topics must
    // replace the window's topic and not join it.
    progress = recover(text);
    ASSERT_TRUE(progress);
    // Sorted by the cited units 2, 5 and 7, which puts topic 2 before topic 1. A search that
    // stopped at the first missing number would lose topic 5, and 议题9 is gone.
    EXPECT_EQ(points(*progress), (QStringList { u"议题2"_qs, u"议题1"_qs, u"议题5"_qs }));
}

// A running or partial meeting is shown. Among failed runs the cloud personal one is shown, while
// the failed cloud meeting and the failed local personal run are not, so neither kind nor provider
// decides alone.
TEST_F(ExtractionProgressRecovery, showsOnlyARunThatCanGoOnOverTheSameText)
{
    struct Row {
        const char* name;
        Status status;
        LongSessionAnalysisRunKind kind;
        QString providerGroup;
        bool changedText;
        bool shown;
    };
    const std::vector<Row> rows {
        { "running meeting", Status::running, LongSessionAnalysisRunKind::postMeeting, u"local:m"_qs, false,
            true },
        { "partial meeting", Status::partial, LongSessionAnalysisRunKind::postMeeting, u"cloud"_qs, false,
            true },
        { "failed cloud personal", Status::failed, LongSessionAnalysisRunKind::postPersonal, u"cloud"_qs,
            false, true },
        { "failed meeting", Status::failed, LongSessionAnalysisRunKind::postMeeting, u"cloud"_qs, false,
            false },
        { "failed local personal", Status::failed, LongSessionAnalysisRunKind::postPersonal, u"local:m"_qs,
            false, false },
        { "changed transcript", Status::running, LongSessionAnalysisRunKind::postMeeting, u"local:m"_qs, true,
            false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        pendingRun(row.status, row.kind, row.providerGroup);
        // One more sentence gives the text another digest than the run's, which is enough to hide
        // the progress.
        const std::optional<Analysis::ExtractionProgress> progress
            = recover(row.changedText ? text + u"又一句。"_qs : text);
        // A hidden run is no error: recover() has already expected the call to succeed.
        EXPECT_EQ(progress.has_value(), row.shown);
        if (progress) {
            EXPECT_EQ(progress->runStatus, row.status);
        }
    }
}

// Windows can overlap in what they report. Card 2 comes from both, and the result keeps one of it.
TEST_F(ExtractionProgressRecovery, aCardFoundInTwoWindowsOfACloudRunShowsOnce)
{
    const QUuid runID = pendingRun(Status::running, LongSessionAnalysisRunKind::postPersonal, u"cloud"_qs);
    // The windows are listed in reverse and the cards within each are too, so the order 1, 2, 6
    // below can come only from the source positions.
    completeWindows(runID, { u"W0002"_qs, u"W0001"_qs });
    const auto repo = repository(directory);
    ASSERT_TRUE(repo.saveArtifact(QList<Candidate> { card(6), card(2) }, runID, u"extracted-W0002.json"_qs));
    ASSERT_TRUE(repo.saveArtifact(QList<Candidate> { card(2), card(1) }, runID, u"extracted-W0001.json"_qs));

    const std::optional<Analysis::ExtractionProgress> progress = recover(text);

    ASSERT_TRUE(progress);
    EXPECT_EQ(points(*progress), (QStringList { u"第1句要点"_qs, u"第2句要点"_qs, u"第6句要点"_qs }));
}

// Unlike recoverPendingCompletedRun, which returns nothing for an unknown pending run, this
// recovery reports an error.
TEST_F(ExtractionProgressRecovery, aRunNoLongerHeldIsAnError)
{
    ASSERT_TRUE(storeAt(directory).setPendingAnalysisRunID(QUuid::createUuid()));
    // Called directly, because recover() would count the expected error as a test failure.
    EXPECT_FALSE(PMA::recoverPendingExtractionProgress(directory, text, runs, environment));
}

} // namespace
} // namespace velmora::test
