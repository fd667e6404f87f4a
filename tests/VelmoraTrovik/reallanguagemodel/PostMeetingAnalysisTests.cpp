// The post-meeting analysis of a short meeting, every model call answered by
// a real small model through the application's own stages: whatever the
// model gets wrong ends the run the way the analysis says it must, and what
// it gets right is published only with quotes the transcript holds.

#include "RealModelTestSupport.h"

#include "VelmoraTrovik/analysis/AnalysisRunTestSupport.h"
#include "VelmoraTrovik/app/LongSessionAnalysisStagesBinding.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicPipeline.h"

#include <gtest/gtest.h>

#include <iostream>

namespace velmora::test {
namespace {

const QString kMeeting = QStringLiteral(
    "Anna: Good morning everyone, let's start with the budget for the spring campaign. "
    "Ben: We agreed last week to keep it at three hundred dollars, and I think that still holds. "
    "Anna: Fine, the budget stays at three hundred dollars. Next is the launch date. "
    "Ben: The launch is still planned for the second week of April. "
    "Anna: Good. Who writes the press release? "
    "Carla: I will send the draft of the press release by Thursday. "
    "Anna: Thank you Carla. Then we meet again next Monday to review the draft.");

// The messages a run may store for a window the model failed: the analysis's
// fixed texts, and the model layer's descriptions of an answer it could not use.
const QStringList kWindowErrors {
    PostMeetingAnalysis::kSourceCheckDroppedError,
    PostMeetingAnalysis::kTruncatedWindowError,
    PostMeetingAnalysis::kRepeatedTruncationError,
    QStringLiteral("Model returned an invalid response format"),
    QStringLiteral("Model returned an empty response"),
    QStringLiteral("Organized output was truncated; original kept"),
};

class RealPostMeetingAnalysis : public AnalysisRunTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.failure().toStdString();
        pointAtServer(*settings, server);
    }

    RealLanguageModelServer server;
    ModelPipeline models;
};

} // namespace

TEST_F(RealPostMeetingAnalysis, AShortMeetingEndsCompletedWithQuotedItemsOrPartialWithTheFailedWindow)
{
    const QString directory = session(kMeeting);
    const QString text = storeAt(directory).recoverPresentedRaw().value_or(QString());
    ASSERT_FALSE(text.isEmpty());
    LongSessionPostMeetingAnalysisRun analysis(LongSessionPostMeetingAnalysisRun::Dependencies {
        runs, environment, clock, boundPostMeetingAnalysisStages(environment, &runs) });
    Analysis::RunRequest request
        = this->request(directory, text, std::nullopt, LongSessionPromptPurpose::meeting);
    request.transcriptLanguageHint = QStringLiteral("en");
    request.pipeline = models.make(true);
    QList<Analysis::ExtractionProgress> reports;
    Analysis::ProgressHandler onProgress
        = [&reports](const Analysis::ExtractionProgress& progress) { reports.append(progress); };

    const Result<Analysis::Outcome> outcome
        = QCoro::waitFor(analysis.run(std::move(request), *settings, onProgress, CancellationToken {}));

    // What the model was asked and said, stage by stage.
    const std::vector<ObservedCall> calls = models.calls();
    for (const ObservedCall& call : calls)
        std::cout << "call: system \"" << brief(call.system, 90) << "\" -> "
                  << (call.answer ? "answer \"" + brief(*call.answer, 240) + "\""
                                  : "failure " + call.failure.value_or(QString()).toStdString())
                  << std::endl;
    ASSERT_TRUE(outcome) << outcome.error().message(AppLanguage::en).toStdString();
    ASSERT_FALSE(calls.empty());
    for (const ObservedCall& call : calls)
        EXPECT_TRUE(call.answer) << "the server failed a call: "
                                 << call.failure.value_or(QString()).toStdString();
    ASSERT_FALSE(reports.isEmpty());

    const LongSessionAnalysisRun run = storedRun(directory, outcome->runID);
    const auto final
        = repository(directory).loadArtifact<LongSessionMeetingArtifact>(outcome->runID, u"final.json"_qs);
    if (outcome->kind == Analysis::Outcome::Kind::partial) {
        std::cout << "the run ended partial: windows " << outcome->failedWindowIDs.join(u',').toStdString()
                  << ", error \"" << run.error.value_or(QString()).toStdString() << "\"" << std::endl;
        EXPECT_EQ(run.status, LongSessionAnalysisRunStatus::partial);
        ASSERT_FALSE(outcome->failedWindowIDs.isEmpty());
        EXPECT_EQ(run.failedWindowIDs, outcome->failedWindowIDs);
        for (const QString& id : outcome->failedWindowIDs)
            EXPECT_TRUE(windowIDs(run).contains(id)) << id.toStdString();
        ASSERT_TRUE(run.error);
        EXPECT_TRUE(kWindowErrors.contains(*run.error)) << run.error->toStdString();
        // Nothing of a partial run is published as final.
        EXPECT_FALSE(final);
        EXPECT_TRUE(outcome->items.isEmpty());
        EXPECT_FALSE(analysis.activateCompletedRun(directory, outcome->runID));
        EXPECT_FALSE(loaded(storeAt(directory)).insights && loaded(storeAt(directory)).insights->finalItems);
        return;
    }

    std::cout << "the run completed with " << outcome->items.size() << " items" << std::endl;
    EXPECT_EQ(run.status, LongSessionAnalysisRunStatus::completed);
    EXPECT_EQ(final, std::optional<LongSessionMeetingArtifact>(outcome->artifact));
    for (const LongSessionInsightItem& item : outcome->items) {
        std::cout << "item: " << brief(item.point, 120) << std::endl;
        // An item keeps only words the meeting said.
        ASSERT_TRUE(item.sourceQuote);
        EXPECT_TRUE(text.contains(*item.sourceQuote)) << item.sourceQuote->toStdString();
    }
    const Result<Analysis::Activation> activation = analysis.activateCompletedRun(directory, outcome->runID);
    ASSERT_TRUE(activation) << activation.error().message(AppLanguage::en).toStdString();
    const Manifest manifest = loaded(storeAt(directory));
    EXPECT_EQ(manifest.activeAnalysisRunID, std::optional<QUuid>(outcome->runID));
    ASSERT_TRUE(manifest.insights && manifest.insights->finalItems);
    EXPECT_EQ(manifest.insights->finalItems->size(), outcome->items.size());
}

} // namespace velmora::test
