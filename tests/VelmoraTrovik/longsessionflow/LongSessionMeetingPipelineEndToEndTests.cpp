// A meeting analysed end to end on either lane: the application's own
// stages (the real pipeline, model call and activation) against a model
// server on loopback that answers each request by its prompt, a first
// answer cut off at the output limit and one garbage answer included; then
// the completed run is activated into the session.

#include "VelmoraTrovik/analysis/AnalysisRunTestSupport.h"

#include "VelmoraTrovik/app/LongSessionAnalysisStagesBinding.h"

#include "support/FakeModelServer.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// Returns the first unit id after the core marker, or the first in the whole prompt when there is
// no marker. If S000004 stands before the marker and S000005 after it, the answer is S000005. A
// prompt without any unit gives an empty string, which the caller uses to choose its answer.
QString firstUnit(const QString& prompt)
{
    static const QRegularExpression unit(QStringLiteral(R"(\[(S\d{6})\])"));
    const qsizetype core = prompt.indexOf(QStringLiteral("[CORE_SOURCE_UNITS]"));
    return unit.match(prompt, core < 0 ? 0 : core).captured(1);
}

// Collects span ids in order of first appearance, each once. The optional middle part matches the
// halves of a split window, so both W0001-S01 and W0002-1-S01 are found.
QStringList spanIDs(const QString& prompt)
{
    static const QRegularExpression span(QStringLiteral(R"((W\d{4}(?:-\d)*-S\d{2}))"));
    QStringList ids;
    for (auto match = span.globalMatch(prompt); match.hasNext();) {
        const QString id = match.next().captured(1);
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}

// The number is padded to four digits, so each sentence is distinct and 35 characters long: 180
// sentences make 6300 characters and 340 make 11900.
QString sentences(int count)
{
    QString text;
    for (int n = 1; n <= count; ++n)
        text += QStringLiteral("第%1项：预算保持在300元，团队同意按计划推进并在下周复核进度。")
                    .arg(n, 4, 10, QLatin1Char('0'));
    return text;
}

// The parameter chooses the lane: true is cloud, false is local. Both run the same test body and
// must reach the same windows and the same activation.
class MeetingPipelineEndToEnd : public AnalysisRunTest, public ::testing::WithParamInterface<bool> {
protected:
    MeetingPipelineEndToEnd()
    {
        const bool cloud = GetParam();
        useCloud(cloud);
        if (cloud) {
            settings->setStructureCloudBaseURL(server.cloudURL().toString());
            settings->setStructureCloudModel(QStringLiteral("gpt-test"));
            (void)settings->setStructureCloudAPIKeyStorage(QStringLiteral("Zq1LhN8hKh2Pa8JnJy9o"));
            settings->setCloudPrivacyAcknowledged(true);
            settings->setCloudPrivacyAcknowledgedHost(QStringLiteral("127.0.0.1"));
        } else {
            settings->setStructureLocalHTTPBaseURL(server.localURL().toString());
        }
        // The script reads the fixture's flags through this, on the server's thread.
        server.setScript([this](const ModelRequest& request) { return answer(request); });
    }

    ModelAnswer answer(const ModelRequest& request)
    {
        const QString& system = request.systemPrompt;
        const QString& user = request.userPrompt;
        // The order of the checks matters. The index and span prompts are known by their own
        // markers, the title prompt by having no source units, and whatever is left with a unit is
        // taken as a request for topic details.
        if (system.contains(u"建立本段议题索引")) {
            const QString unit = firstUnit(user);
            // The second window's first answer is cut off; on the local
            // lane the next one is garbage, which fails that half alone.
            if (unit != u"S000001"_qs && !cutSent) {
                // The flag is set before the answer goes out, so the cut happens once. The half
                // that is asked for next already finds it set, and the window is not split again.
                cutSent = true;
                return ModelAnswer::reply(QStringLiteral(R"({"spans":[{"topic":"预算")"), u"length"_qs);
            }
            if (unit != u"S000001"_qs && !GetParam() && !garbageSent) {
                garbageSent = true;
                return ModelAnswer::reply(QStringLiteral("好的，以下是结果"));
            }
            // The span starts and ends at the same unit, so it is a valid range whatever the
            // window holds.
            return ModelAnswer::reply(QStringLiteral(
                R"({"spans":[{"topic":"预算","summary":"预算保持在300元。","startSourceID":"%1","endSourceID":"%1"}]})")
                                          .arg(unit));
        }
        // All spans named in the prompt are put into one topic, so none is left unassigned. Two
        // ids become "W0001-S01","W0002-1-S01" inside the JSON array.
        if (system.contains(u"MEETING_TOPIC_SPANS")) {
            QStringList quoted;
            for (const QString& id : spanIDs(user))
                quoted.append(u'"' + id + u'"');
            return ModelAnswer::reply(QStringLiteral(R"({"topics":[{"topicTitle":"预算","spanIDs":[%1]}]})")
                                          .arg(quoted.join(u',')));
        }
        if (system.contains(u"title") && !user.contains(u"[S0")) {
            return ModelAnswer::reply(
                QStringLiteral(R"({"title":"预算复核会","summary":"会议确认预算保持在300元。"})"));
        }
        const QString unit = firstUnit(user);
        if (!unit.isEmpty())
            return ModelAnswer::reply(QStringLiteral(
                R"({"topicTitle":"预算","narrative":"预算保持在300元。","narrativeSourceIDs":["%1"],"outcomes":[]})")
                                          .arg(unit));
        return ModelAnswer::reply(
            QStringLiteral(R"({"title":"预算复核会","summary":"会议确认预算保持在300元。"})"));
    }

    // Before the server, so that they outlast its thread, which reads them
    // while it answers.
    bool cutSent = false;
    bool garbageSent = false;
    FakeModelServer server;
    // Made from the server, so it has to be declared after it: member initialisers run in the
    // order of declaration.
    std::shared_ptr<StructurePipeline> pipeline = server.makePipeline();
    QString directory_;
};

TEST_P(MeetingPipelineEndToEnd, aMeetingCompletesAndItsActivationPublishesTheTranscriptsWords)
{
    // The local lane gets the shorter text. With these lengths either lane ends up with two
    // windows, of which the second is then halved.
    directory_ = session(sentences(GetParam() ? 340 : 180));
    // The analysis gets the text as the store presents it, and the quotes are checked against that
    // same text further down.
    const QString text = storeAt(directory_).recoverPresentedRaw().value_or(QString());
    LongSessionPostMeetingAnalysisRun analysis(LongSessionPostMeetingAnalysisRun::Dependencies {
        runs, environment, clock, boundPostMeetingAnalysisStages(environment, &runs) });
    // The local variable hides the fixture method of the same name even within its own
    // initialiser, hence the explicit this.
    Analysis::RunRequest request
        = this->request(directory_, text, std::nullopt, LongSessionPromptPurpose::meeting);
    request.transcriptLanguageHint = u"zh"_qs;
    request.pipeline = pipeline;

    const Result<Analysis::Outcome> outcome
        = QCoro::waitFor(analysis.run(std::move(request), *settings, {}, CancellationToken {}));

    ASSERT_TRUE(outcome) << outcome.error().message(AppLanguage::en).toStdString();
    ASSERT_EQ(outcome->kind, Analysis::Outcome::Kind::completed);
    for (const ModelRequest& sent : server.requests())
        EXPECT_EQ(sent.lane, GetParam() ? ModelRequest::Lane::cloud : ModelRequest::Lane::local);
    const LongSessionAnalysisRun run = storedRun(directory_, outcome->runID);
    EXPECT_EQ(run.status, LongSessionAnalysisRunStatus::completed);
    // W0002 itself is gone: the cut answer had it replaced by its two halves, while W0001 stayed
    // whole.
    EXPECT_EQ(windowIDs(run), (QStringList { u"W0001"_qs, u"W0002-1"_qs, u"W0002-2"_qs }));
    // A completed run only waits in the manifest as pending. It becomes the active one through the
    // separate activation call below.
    EXPECT_EQ(loaded(storeAt(directory_)).pendingAnalysisRunID, std::optional<QUuid>(outcome->runID));
    // The stored artifact must equal the returned one, since activation is given just the
    // directory and the run id.
    EXPECT_EQ(
        repository(directory_).loadArtifact<LongSessionMeetingArtifact>(outcome->runID, u"final.json"_qs),
        std::optional<LongSessionMeetingArtifact>(outcome->artifact));
    ASSERT_FALSE(outcome->items.isEmpty());

    const Result<Analysis::Activation> activation = analysis.activateCompletedRun(directory_, outcome->runID);

    ASSERT_TRUE(activation) << activation.error().message(AppLanguage::en).toStdString();
    const Manifest manifest = loaded(storeAt(directory_));
    EXPECT_EQ(manifest.activeAnalysisRunID, std::optional<QUuid>(outcome->runID));
    EXPECT_EQ(manifest.pendingAnalysisRunID, std::nullopt);
    ASSERT_TRUE(manifest.insights && manifest.insights->finalItems);
    EXPECT_EQ(manifest.insights->finalItems->size(), outcome->items.size());
    for (const LongSessionInsightItem& item : *manifest.insights->finalItems) {
        ASSERT_TRUE(item.sourceQuote);
        EXPECT_TRUE(text.contains(*item.sourceQuote)) << item.sourceQuote->toStdString();
    }
    EXPECT_EQ(storedRun(directory_, outcome->runID).activationStatus,
        LongSessionAnalysisActivationStatus::activated);
    // Activated once: a pending run is no longer there to recover.
    const auto recovered = analysis.recoverPendingCompletedRun(directory_);
    // The call has to succeed and its value has to be false. An error would also mean that nothing
    // was recovered, so the two are checked apart.
    ASSERT_TRUE(recovered);
    EXPECT_FALSE(*recovered);
}

// The suffixes name the lane in the test's name. They must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Lanes, MeetingPipelineEndToEnd, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "cloud" : "local"; });

} // namespace
} // namespace velmora::test
