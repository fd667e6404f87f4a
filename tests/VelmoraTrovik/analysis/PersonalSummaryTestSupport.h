/*
 * Replaces the model call of the personal summary stage with one that notes each request and then
 * runs the real call against a scripted pipeline. The script sees just a mode and an input, so the
 * wrapper passes the unit id to it through `currentUnit`, and the script picks its reply by that
 * id. A test fills the reply tables first, then runs `summarize` or `call`, and reads the requests
 * back from `calls` or `units`.
 */
#pragma once

// The personal summary over the real model call to a scripted pipeline:
// every call is recorded with its unit id, and the script cuts the answers
// of chosen units at the output limit.

#include "VelmoraTrovik/analysis/PersonalStageTestSupport.h"

#include "VelmoraTrovik/sessions/analysis/PersonalSummaryAssemblyFailure.h"
#include "VelmoraTrovik/sessions/analysis/PersonalSummaryCache.h"
#include "VelmoraTrovik/sessions/analysis/PersonalSummarySplit.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingRecordContext.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalSourceFrameStage.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalSummaryCall.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalSummaryInputs.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalSummaryRounds.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace velmora::test {

// One summary call as the stage asked for it.
struct SummaryUnitCall {
    QString unitID;
    QString modeID;
    QString promptVersion;
    QString input;
    qint64 maxOutputTokens = 0;
    // The first word of the system prompt, naming the task.
    QString promptLead;
};

// The text goes through QJsonDocument, so quotes and line breaks in it are escaped and the answer
// stays one valid JSON object.
inline QString summaryAnswer(const QString& text)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject { { QStringLiteral("summary"), text } }).toJson(QJsonDocument::Compact));
}

class PersonalSummaryTest : public PersonalStageTest {
protected:
    PersonalSummaryTest()
    {
        profile.mergeOutputTokens = 2048;
        // Copied before the member is replaced. Calling `stages.performCall` from inside the new
        // lambda would call the lambda itself without end.
        const auto real = stages.performCall;
        stages.performCall
            = [this, real](LongSessionPostMeetingAnalysisStages::CallRequest call,
                  LongSessionAnalysisRun& run, const LongSessionAnalysisStageContext& context) {
                  // The fields are copied out here because `call` is moved into the real call
                  // below.
                  calls.push_back({ call.unitID, call.mode.id, call.promptVersion, call.input,
                      call.maxOutputTokens, call.mode.systemPrompt.section(u' ', 0, 0) });
                  // Must be set before the real call, which is what runs the script that reads it.
                  currentUnit = call.unitID;
                  return real(std::move(call), run, context);
              };
        stages.validatePersonalRecordContext
            = [this](const LongSessionAnalysisRun& run, const QString& directory) {
                  return PMA::validatePersonalRecordContext(run, directory, environment);
              };
        stages.personalRuntimeIdentity
            = [](const AppSettings& settings, const std::optional<QString>& hint, const QString& directory) {
                  return PMA::personalRuntimeIdentity(settings, hint, directory);
              };
        stages.personalSourceFrameContext = &PMA::personalSourceFrameContext;
        pipeline->setScript([this](const QString&, const QString&) -> Result<QString> {
            // The tables are tried in a fixed order: a unit listed in several of them fails first,
            // then is cut, then gets its own answer, then the default.
            if (failures.contains(currentUnit))
                return std::unexpected(failures.value(currentUnit));
            // The marker is followed by JSON that stops inside a string, so the text could not be
            // parsed as a whole answer either.
            if (cutUnits.contains(currentUnit))
                return ScriptedStructurePipeline::kCut.toString() + QStringLiteral("{\"summary\":\"cut");
            if (answers.contains(currentUnit))
                return answers.value(currentUnit);
            return summaryAnswer(defaultSummary(currentUnit));
        });
    }

    // The summary a unit gets by default.
    QString defaultSummary(const QString& unit) const
    {
        QString text = QStringLiteral("总结 ") + unit;
        // Pads up to `summaryLength` UTF-16 units. With 10 and a two-letter unit the base text has
        // 5, so 5 fillers follow. With 0, or a length the text already has, nothing is added or
        // cut.
        if (summaryLength > text.size())
            text += QString(summaryLength - text.size(), u'述');
        return text;
    }

    QStringList units() const
    {
        QStringList out;
        for (const SummaryUnitCall& call : calls)
            out.append(call.unitID);
        return out;
    }

    // Saves the changed provider group as well, so the stored run and the returned one agree.
    LongSessionAnalysisRun localRun()
    {
        LongSessionAnalysisRun run = storedRun();
        run.providerGroup = QStringLiteral("local:qwen3");
        EXPECT_TRUE(repository.updateRun(run));
        return run;
    }

    Result<QString> summarize(const QList<LongSessionMeetingCandidate>& cards, LongSessionAnalysisRun& run)
    {
        return wait(PMA::generatePersonalSummary(stages, cards, profile, run, context()));
    }

    Result<QString> call(
        const QString& input, const QString& unit, PMA::PersonalSummaryTask task, LongSessionAnalysisRun& run)
    {
        return wait(PMA::performPersonalSummaryCall(stages, input, unit, task, profile, run, context()));
    }

    std::vector<SummaryUnitCall> calls;
    // Holds the unit of the latest call, which ties a reply to its request when calls run one
    // after another.
    QString currentUnit;
    QSet<QString> cutUnits;
    QHash<QString, QString> answers;
    QHash<QString, Error> failures;
    int summaryLength = 0;
};

} // namespace velmora::test
