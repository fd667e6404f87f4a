// A personal run on the cloud lane with the real source frame, window
// extraction and fidelity review: every call goes through the real model
// call and structure pipeline to a model server on loopback (named https),
// which answers by prompt. A continued execution finds every answer kept.

#include "VelmoraTrovik/analysis/AnalysisRunTestSupport.h"
#include "VelmoraTrovik/analysis/PersonalModelAnswers.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingInsightItems.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingModelCall.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingRecordContext.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalConsolidation.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalExtraction.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalOrganizationDriver.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalSourceFrameStage.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalTopicPriorities.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalWindowExtraction.h"

#include "support/FakeModelServer.h"

#include <QRegularExpression>

#include <atomic>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;

// Runs a post-meeting analysis in which some stages are the application's own and the rest come
// from the fixture's script, then checks which model calls reached the server and what the run
// stored. The fixture answers each request by its prompt, stages() mixes real and scripted hooks,
// run() drives one execution to its end, and requestKinds() turns the server's request log into
// short names. Both tests make an execution fail, run again with the stored run's id, and compare
// the log before and after. The switches that shape a run are read while it starts or proceeds, so
// a test sets them before calling run().
class PersonalCloudExtraction : public AnalysisRunTest {
protected:
    PersonalCloudExtraction()
    {
        useCloud(true);
        settings->setStructureCloudBaseURL(server.cloudURL().toString());
        settings->setStructureCloudModel(QStringLiteral("gpt-test"));
        (void)settings->setStructureCloudAPIKeyStorage(QStringLiteral("Zq1LhN8hKh2Pa8JnJy9o"));
        settings->setCloudPrivacyAcknowledged(true);
        settings->setCloudPrivacyAcknowledgedHost(QStringLiteral("127.0.0.1"));
        // Two sentences make a window here, so the four-sentence text gives W0001 and W0002, and
        // the eight-sentence one gives four windows.
        script.unitsPerWindow = 2;
        server.setScript([this](const ModelRequest& request) {
            // The prompt test comes first so that only card rewrites advance the counter. It
            // counts from 1 and is never reset between executions: with failingRewrite at 3 the
            // third rewrite fails once, and a resumed run carries on with numbers 4 and 5.
            if (request.systemPrompt.startsWith(u"Review the candidate cards")
                && ++rewrites == failingRewrite)
                return ModelAnswer::failure(500);
            // A prompt without a prepared answer becomes a server error, so an unexpected call
            // fails its stage instead of passing unnoticed.
            return personal_answers::answer(request).value_or(ModelAnswer::failure(500));
        });
    }

    // The scripted run with the real personal extraction (and, when asked,
    // consolidation and organisation) bound in, over the real model call.
    Stages stages()
    {
        Stages s = script.stages();
        // A copy taken before anything is replaced. The new performCall falls back on it; calling
        // through s instead would lead back to itself.
        const Stages scripted = s;
        s.personalRecordContext = &PMA::personalRecordContext;
        s.personalRuntimeIdentity
            = [](const AppSettings& settings, const std::optional<QString>& hint, const QString& directory) {
                  return PMA::personalRuntimeIdentity(settings, hint, directory);
              };
        s.validatePersonalRecordContext
            = [this](const LongSessionAnalysisRun& run, const QString& directory) {
                  return PMA::validatePersonalRecordContext(run, directory, environment);
              };
        s.performCall = [this, scripted](Stages::CallRequest call, LongSessionAnalysisRun& run,
                            const Stages::Context& context) {
            using Stage = LongSessionAnalysisAttemptStage;
            // Extraction, merge and organisation calls go to the server. Every other stage, the
            // summary among them, keeps its scripted result and so never shows up in the request
            // log.
            if (call.stage != Stage::extract && call.stage != Stage::merge
                && call.stage != Stage::organization)
                return scripted.performCall(std::move(call), run, context);
            return PMA::performCall(std::move(call), run, context, environment);
        };
        // The clock is read when the items are made, not when the hook is bound, so they carry the
        // fixture's time at that moment.
        s.materializeInsightItems = [this](const Candidates& candidates, const Stages::UnitsByID& units) {
            return PMA::materializeInsightItems(candidates, units, clock.wallNow());
        };
        s.evidenceBackedInsightGroup = [](const QList<LongSessionInsightItem>& items, const QString& raw) {
            return LongSessionInsightScreen::evidenceBackedInsightGroup(items, raw);
        };
        s.personalSourceFrameContext = &PMA::personalSourceFrameContext;
        s.makeExtractionMode = &PMA::makeExtractionMode;
        s.parseExtraction = &PMA::parseExtraction;
        // A snapshot of the hooks set so far, shared by the lambdas below. It has to be taken
        // after performCall and the parsing hooks are in place, since the real stages work through
        // it; hooks assigned later are not in it. Each lambda holds the shared pointer, so the
        // snapshot lives on after this function returns, and no hook owns itself.
        const auto tools = std::make_shared<const Stages>(s);
        // When this is off, consolidation and organisation stay scripted, which is what lets a
        // test stop a run with a stage failure named "consolidation".
        if (organiseForReal) {
            s.consolidatePersonalCandidates
                = [tools](const Candidates& candidates, const Stages::UnitsByID& units, const QString& raw,
                      const QString& recordContext, const PostMeetingCapabilityProfile& profile,
                      LongSessionAnalysisRun& run, const Stages::Context& context) {
                      return PMA::consolidatePersonalCandidates(
                          *tools, candidates, units, raw, recordContext, profile, run, context);
                  };
            s.organizePersonalCandidates = [tools](const Candidates& candidates, const QString& recordContext,
                                               const PostMeetingCapabilityProfile& profile,
                                               LongSessionAnalysisRun& run, const Stages::Context& context) {
                return PMA::organizePersonalCandidates(
                    *tools, candidates, recordContext, profile, run, context);
            };
            s.reviewPersonalTopicPriorities
                = [tools](const Candidates& candidates, const QString& recordContext,
                      const PostMeetingCapabilityProfile& profile, LongSessionAnalysisRun& run,
                      const Stages::Context& context) {
                      return PMA::reviewPersonalTopicPriorities(
                          *tools, candidates, recordContext, profile, run, context);
                  };
        }
        s.resolvePersonalSourceFrame
            = [tools](const AnalysisWindow& first, const Stages::UnitsByID& units,
                  const QString& recordContext, const PostMeetingCapabilityProfile& profile,
                  LongSessionAnalysisRun& run, const Stages::Context& context) {
                  return PMA::resolvePersonalSourceFrame(
                      *tools, first, units, recordContext, profile, run, context);
              };
        s.extractAndReviewPersonalWindow
            = [tools](const AnalysisWindow& window, const Stages::UnitsByID& units, const QString& raw,
                  const QString& recordContext, const PostMeetingCapabilityProfile& profile,
                  LongSessionAnalysisRun& run, const Stages::Context& context) {
                  return PMA::extractAndReviewPersonalWindow(
                      *tools, window, units, raw, recordContext, profile, run, context);
              };
        return s;
    }

    // Every call builds a new analysis object with fresh stages, so a resumed execution can only
    // take over what the run repository holds. Passing no id starts a new run; passing one
    // continues that run. The call blocks until the analysis has ended, which keeps the captured
    // fixture valid for the progress handler.
    Result<Analysis::Outcome> run(const QString& directory, const QString& text, std::optional<QUuid> resume)
    {
        LongSessionPostMeetingAnalysisRun analysis(
            LongSessionPostMeetingAnalysisRun::Dependencies { runs, environment, clock, stages() });
        Analysis::RunRequest request
            = this->request(directory, text, resume, LongSessionPromptPurpose::personal, resume.has_value());
        request.pipeline = pipeline;
        // Each report overwrites the last, so the count left behind is that of the final report.
        Analysis::ProgressHandler handler
            = [this](const Analysis::ExtractionProgress& progress) { lastItems = progress.items.size(); };
        return QCoro::waitFor(
            analysis.run(std::move(request), *settings, std::move(handler), CancellationToken {}));
    }

    // The list covers all requests since the fixture was built, in the server's order. To see one
    // execution alone, take the size before it and cut the list there, as mid(sent) does. A prompt
    // that matches no known opening is listed as "review".
    QStringList requestKinds() const
    {
        QStringList kinds;
        for (const ModelRequest& request : server.requests()) {
            const QString& prompt = request.systemPrompt;
            if (prompt.startsWith(u"Identify the narrative"))
                kinds.append(QStringLiteral("frame"));
            else if (prompt.startsWith(u"Extract"))
                kinds.append(QStringLiteral("extract"));
            else if (prompt.startsWith(u"Identify cross-segment"))
                kinds.append(QStringLiteral("group"));
            else if (prompt.startsWith(u"Review the candidate cards"))
                kinds.append(QStringLiteral("rewrite"));
            else if (prompt.startsWith(u"Organize"))
                kinds.append(QStringLiteral("organize"));
            else if (prompt.startsWith(u"Reassess"))
                kinds.append(QStringLiteral("priority"));
            else
                kinds.append(QStringLiteral("review"));
        }
        return kinds;
    }

    qsizetype lastItems = 0;
    bool organiseForReal = false;
    // Before the server, so that they outlast its thread, which reads them
    // while it answers.
    std::atomic<int> rewrites { 0 };
    // The number of the rewrite call to fail, counted from 1; at 0 none fails, because the counter
    // is raised before it is compared.
    int failingRewrite = 0;
    FakeModelServer server;
    // Made from the server, so it must be declared after it. All executions of a test share this
    // one pipeline.
    std::shared_ptr<StructurePipeline> pipeline = server.makePipeline();
};

TEST_F(PersonalCloudExtraction, aContinuedExecutionRepeatsNoCall)
{
    const QString text = QStringLiteral("我想先把登录修好。周三发布第一版。预算下周再谈。测试要提前安排。");
    const QString directory = session(text);
    // The first execution stops after the windows.
    script.stageFailures.emplace(
        QStringLiteral("consolidation"), structureFailure(StructureError::Kind::timeout));
    const Result<Analysis::Outcome> first = run(directory, text, std::nullopt);
    ASSERT_FALSE(first);
    // One frame for the whole recording, then an extraction and a review for each of the two
    // windows: 1 + 2 × 2 = 5 calls.
    EXPECT_EQ(requestKinds(),
        (QStringList { u"frame"_qs, u"extract"_qs, u"review"_qs, u"extract"_qs, u"review"_qs }));
    for (const ModelRequest& request : server.requests())
        EXPECT_EQ(request.lane, ModelRequest::Lane::cloud);
    const LongSessionAnalysisRun stopped = onlyRun(directory);
    EXPECT_EQ(stopped.status, RunStatus::failed);
    EXPECT_EQ(stopped.completedWindowIDs, (QStringList { u"W0001"_qs, u"W0002"_qs }));
    const PersonalSourceFrame owner { PersonalSourceFrame::Kind::owner, { u"S000001"_qs } };
    EXPECT_EQ(stopped.personalSourceFrame, owner);
    EXPECT_EQ(lastItems, 4);

    // Without this the scripted consolidation would time out again and the second execution would
    // fail as well.
    script.stageFailures.clear();
    const qsizetype sent = server.requests().size();
    const Result<Analysis::Outcome> second = run(directory, text, stopped.id);
    ASSERT_TRUE(second) << second.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(second->kind, Analysis::Outcome::Kind::completed);
    EXPECT_EQ(second->runID, stopped.id);
    EXPECT_EQ(second->items.size(), 4);
    // Consolidation and what follows are scripted in this test, so any new request would be a
    // repeated frame, extraction or review.
    EXPECT_EQ(server.requests().size(), std::size_t(sent));
    const LongSessionAnalysisRun finished = storedRun(directory, stopped.id);
    // The run keeps its id but gets a new execution id, which shows that a second execution really
    // took place.
    EXPECT_NE(finished.personalExecutionID, stopped.personalExecutionID);
    EXPECT_EQ(finished.personalSourceFrame, owner);
}

TEST_F(PersonalCloudExtraction, aResumedRunSendsOnlyTheCallsStillMissing)
{
    // Has to be set before run(), because stages() reads it while binding the hooks.
    organiseForReal = true;
    failingRewrite = 3;
    const QString text = QStringLiteral("我想先把登录修好。登录问题最要紧。周三发布第一版。第一版先给内部。"
                                        "预算下周再谈。预算要等财务。测试要提前安排。测试需要两个人。");
    const QString directory = session(text);
    // The summary stays scripted and fails, so every execution ends resumable.
    script.summary = std::unexpected(structureFailure(StructureError::Kind::timeout));
    ASSERT_FALSE(run(directory, text, std::nullopt));
    QStringList first = requestKinds();
    EXPECT_EQ(first.count(u"extract"_qs), 4);
    // The third rewrite fails and ends the execution: the fourth card is not tried, and neither
    // organisation nor priorities are asked for.
    EXPECT_EQ(first.mid(first.size() - 4),
        (QStringList { u"group"_qs, u"rewrite"_qs, u"rewrite"_qs, u"rewrite"_qs }));
    const LongSessionAnalysisRun stopped = onlyRun(directory);
    EXPECT_EQ(stopped.status, RunStatus::failed);

    const qsizetype sent = server.requests().size();
    ASSERT_FALSE(run(directory, text, stopped.id));
    const QStringList resumed = requestKinds().mid(sent);
    // Two of the four rewrites were kept, so only the failed one and the one never sent go out,
    // followed by the two stages not reached before. Frame, extractions, reviews and grouping are
    // not repeated.
    EXPECT_EQ(resumed, (QStringList { u"rewrite"_qs, u"rewrite"_qs, u"organize"_qs, u"priority"_qs }));
    // One summary call after two executions: the first broke off in the rewrites, and only the
    // second got as far as the summary.
    EXPECT_EQ(script.stageCalls.count(u"summary"_qs), 1);
    const auto organized
        = repository(directory).loadArtifact<Candidates>(stopped.id, u"organized-personal.json"_qs);
    ASSERT_TRUE(organized);
    // Eight sentences end as four cards, two kept from the first execution and two from the
    // second.
    EXPECT_EQ(organized->size(), 4);
    for (const LongSessionMeetingCandidate& card : *organized) {
        EXPECT_TRUE(card.id.startsWith(u"M-"_qs));
        ASSERT_TRUE(card.personalPlacement);
        EXPECT_TRUE(card.personalPlacement->isPrimary);
    }

    const qsizetype again = server.requests().size();
    ASSERT_FALSE(run(directory, text, stopped.id));
    // By now every model answer is stored, so a third execution sends nothing, yet it still
    // reaches the scripted summary, whose count rises to 2.
    EXPECT_EQ(server.requests().size(), std::size_t(again));
    EXPECT_EQ(script.stageCalls.count(u"summary"_qs), 2);
}

} // namespace
} // namespace velmora::test
