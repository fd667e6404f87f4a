// A personal run on the cloud lane with the real source frame, window
// extraction and fidelity review: every call goes through the real model
// call and structure pipeline to a model server on loopback (named https),
// which answers by prompt. A continued execution finds every answer kept.

#include "VelmoraTrovik/analysis/AnalysisRunTestSupport.h"

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingInsightItems.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingModelCall.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingRecordContext.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalExtraction.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalSourceFrameStage.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalWindowExtraction.h"

#include "support/FakeModelServer.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;

QStringList captures(const QString& text, const QRegularExpression& pattern)
{
    QStringList found;
    for (auto match = pattern.globalMatch(text); match.hasNext();)
        found.append(match.next().captured(1));
    return found;
}

// One card per core unit, cited by the unit and by its detail.
QString extractionAnswer(const QString& prompt)
{
    static const QRegularExpression core(
        QStringLiteral(R"(\[CORE_SOURCE_UNITS\]\n(.*)\n\[END_CORE_SOURCE_UNITS\])"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression unit(
        QStringLiteral(R"(^\[(S\d{6})\] )"), QRegularExpression::MultilineOption);
    QStringList items;
    for (const QString& id : captures(core.match(prompt).captured(1), unit)) {
        items.append(QStringLiteral(
            R"({"type":"discussion","title":"要点 %1","details":[{"text":"说明 %1","sourceIDs":["%1"]}],"sourceIDs":["%1"]})")
                         .arg(id));
    }
    return QStringLiteral(R"({"items":[)") + items.join(u',') + QStringLiteral("]}");
}

QString reviewAnswer(const QString& prompt)
{
    static const QRegularExpression card(
        QStringLiteral(R"(^\[(W\d+-C\d+)\] \[)"), QRegularExpression::MultilineOption);
    QStringList ids;
    for (const QString& id : captures(prompt, card))
        ids.append(u'"' + id + u'"');
    return QStringLiteral(R"({"reviewedIDs":[%1],"revisions":[]})").arg(ids.join(u','));
}

class PersonalCloudExtraction : public AnalysisRunTest {
protected:
    PersonalCloudExtraction()
    {
        useCloud(true);
        settings->setStructureCloudBaseURL(server.cloudURL().toString());
        settings->setStructureCloudModel(QStringLiteral("gpt-test"));
        (void)settings->setStructureCloudAPIKeyStorage(QStringLiteral("Zq7RkW2pLx9Vt4NbHh3c"));
        settings->setCloudPrivacyAcknowledged(true);
        settings->setCloudPrivacyAcknowledgedHost(QStringLiteral("127.0.0.1"));
        script.unitsPerWindow = 2;
        server.setScript([](const ModelRequest& request) {
            if (request.systemPrompt.startsWith(u"Identify the narrative frame"))
                return ModelAnswer::reply(
                    QStringLiteral(R"({"kind":"owner","evidenceSourceIDs":["S000001"]})"));
            if (request.systemPrompt.startsWith(u"Extract fine-grained personal insight cards"))
                return ModelAnswer::reply(extractionAnswer(request.userPrompt));
            if (request.systemPrompt.startsWith(u"逐卡执行来源保真"))
                return ModelAnswer::reply(reviewAnswer(request.userPrompt));
            return ModelAnswer::failure(500);
        });
    }

    // The scripted run with the real personal extraction bound in, over
    // the real model call for every extraction-stage call.
    Stages stages()
    {
        Stages s = script.stages();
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
            if (call.stage != LongSessionAnalysisAttemptStage::extract)
                return scripted.performCall(std::move(call), run, context);
            return PMA::performCall(std::move(call), run, context, environment);
        };
        s.materializeInsightItems = [this](const Candidates& candidates, const Stages::UnitsByID& units) {
            return PMA::materializeInsightItems(candidates, units, clock.wallNow());
        };
        s.evidenceBackedInsightGroup = [](const QList<LongSessionInsightItem>& items, const QString& raw) {
            return LongSessionViewModel::evidenceBackedInsightGroup(items, raw);
        };
        s.personalSourceFrameContext = &PMA::personalSourceFrameContext;
        s.makeExtractionMode = &PMA::makeExtractionMode;
        s.parseExtraction = &PMA::parseExtraction;
        const auto tools = std::make_shared<const Stages>(s);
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

    Result<Analysis::Outcome> run(const QString& directory, const QString& text, std::optional<QUuid> resume)
    {
        LongSessionPostMeetingAnalysisRun analysis(
            LongSessionPostMeetingAnalysisRun::Dependencies { runs, environment, clock, stages() });
        Analysis::RunRequest request
            = this->request(directory, text, resume, LongSessionPromptPurpose::personal, resume.has_value());
        request.pipeline = pipeline;
        Analysis::ProgressHandler handler
            = [this](const Analysis::ExtractionProgress& progress) { lastItems = progress.items.size(); };
        return QCoro::waitFor(
            analysis.run(std::move(request), *settings, std::move(handler), CancellationToken {}));
    }

    QStringList requestKinds() const
    {
        QStringList kinds;
        for (const ModelRequest& request : server.requests()) {
            if (request.systemPrompt.startsWith(u"Identify"))
                kinds.append(QStringLiteral("frame"));
            else if (request.systemPrompt.startsWith(u"Extract"))
                kinds.append(QStringLiteral("extract"));
            else
                kinds.append(QStringLiteral("review"));
        }
        return kinds;
    }

    FakeModelServer server;
    std::shared_ptr<StructurePipeline> pipeline = server.makePipeline();
    qsizetype lastItems = 0;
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

    script.stageFailures.clear();
    const qsizetype sent = server.requests().size();
    const Result<Analysis::Outcome> second = run(directory, text, stopped.id);
    ASSERT_TRUE(second) << second.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(second->kind, Analysis::Outcome::Kind::completed);
    EXPECT_EQ(second->runID, stopped.id);
    EXPECT_EQ(second->items.size(), 4);
    EXPECT_EQ(server.requests().size(), std::size_t(sent));
    const LongSessionAnalysisRun finished = storedRun(directory, stopped.id);
    EXPECT_NE(finished.personalExecutionID, stopped.personalExecutionID);
    EXPECT_EQ(finished.personalSourceFrame, owner);
}

} // namespace
} // namespace velmora::test
