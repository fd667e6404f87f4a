// Which title a step keeps: the accepted one, none, or the result of one
// shortening call for a title over the language-aware limit.

#include "VelmoraTrovik/analysis/AnalysisTestSupport.h"
#include "VelmoraTrovik/analysis/ScriptedStructurePipeline.h"
#include "VelmoraTrovik/sessions/LongSessionStoreTestSupport.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingTitles.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTitleAcceptance.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRunTable.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "support/FakeModelServer.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

namespace PMA = PostMeetingAnalysis;
using Analysis = LongSessionPostMeetingAnalysis;
using Validation = Analysis::GeneratedTitleValidation;
using Purpose = LongSessionPromptPurpose;
using Kind = StructureError::Kind;

// The tests hand these titles over already marked as too long, so the step under test does not
// measure them itself. What it does measure is the shortened answer.
const QString kLongChinese = QString(31, QChar(0x4F1A));
const QString kThirteenWords
    = QStringLiteral("Budget review of the spring hardware order for the northern office team today");

// Runs the title step against either a scripted pipeline, to fix the answer, or the model server,
// to see the real request. The settings point at that server in both cases.
class TitleAcceptance : public StoreTest {
protected:
    TitleAcceptance()
    {
        settings->setAppLanguageRaw(QStringLiteral("en"));
        settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
        settings->setStructureLocalHTTPBaseURL(server.localURL().toString());
        settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:8b"));
        settings->setStructureLocalEndpointKindStorage(QStringLiteral("ollama"));
    }

    // Each call gives a new saved run, so a provider error left by one row can't reach the next.
    LongSessionAnalysisRun storedRun()
    {
        LongSessionAnalysisRun run = freshRun(QUuid::createUuid());
        run.sessionID = loaded(store).sessionID;
        EXPECT_TRUE(repository.createRun(run));
        return run;
    }

    // The run is changed in place, so callers can inspect it afterwards. Waiting here for the
    // coroutine to finish keeps the local context alive for as long as the step uses it. Without a
    // token of its own a call is never cancelled.
    Result<std::optional<QString>> accept(Validation validation, Purpose purpose,
        const std::shared_ptr<StructurePipeline>& through, LongSessionAnalysisRun& run,
        CancellationToken cancel = {})
    {
        const LongSessionAnalysisStageContext context { repository, *settings, hint, through,
            store.directory(), cancel };
        return QCoro::waitFor(PMA::acceptedTitleAfterOptionalShortening(std::move(validation), purpose,
            QStringLiteral("meeting-title-shortening"), run, context, environment));
    }

    // Members are built in this order, and the repository needs the table and the store before it.
    // The constructor body runs after all of them, so the server's URL is known by then.
    SettingsTestStore settingsStore;
    std::unique_ptr<AppSettings> settings = settingsStore.makeSettings();
    FakeModelServer server;
    Store store = createdStore();
    LongSessionAnalysisRunTable table { [] { return AppLanguage::en; } };
    LongSessionAnalysisRepository repository { table, store.directory() };
    std::optional<QString> hint = QStringLiteral("zh");
};

TEST_F(TitleAcceptance, keepsTheTitleThatFitsOrTheOneShorteningThatDoes)
{
    // Two kinds of absence meet here: no answer at all means that a call would be a mistake, while
    // an answer holding an error means that the call is made and fails.
    struct Row {
        const char* name;
        Validation validation;
        Purpose purpose;
        // The shortening call's answer; none when no call may be made.
        std::optional<Result<QString>> answer;
        std::optional<QString> expected;
    };
    // Only a title over the limit leads to a call. If the answer is usable it replaces the title;
    // if it is too long, empty, generic, not JSON or an error, the long original is kept, since a
    // long title is better than none. A personal answer is also cleaned first: 关于周末计划的想法 becomes
    // 周末计划.
    const Row rows[] = {
        { "accepted", Validation::accepted(QStringLiteral("周会")), Purpose::meeting, std::nullopt,
            QStringLiteral("周会") },
        { "invalid", Validation::invalid(), Purpose::meeting, std::nullopt, std::nullopt },
        { "shortened and fitting", Validation::overLanguageLimit(kLongChinese), Purpose::meeting,
            Result<QString>(QStringLiteral(R"({"title":" 预算周会 "})")), QStringLiteral("预算周会") },
        { "thirteen words shortened", Validation::overLanguageLimit(kThirteenWords), Purpose::meeting,
            Result<QString>(QStringLiteral(R"({"title":"Spring hardware budget"})")),
            QStringLiteral("Spring hardware budget") },
        { "an answer still over the limit", Validation::overLanguageLimit(kLongChinese), Purpose::meeting,
            Result<QString>(QStringLiteral(R"({"title":"%1"})").arg(QString(32, QChar(0x8BAE)))),
            kLongChinese },
        { "an answer without a title", Validation::overLanguageLimit(kLongChinese), Purpose::meeting,
            Result<QString>(QStringLiteral(R"({"summary":"x"})")), kLongChinese },
        { "an empty title", Validation::overLanguageLimit(kLongChinese), Purpose::meeting,
            Result<QString>(QStringLiteral(R"({"title":"  "})")), kLongChinese },
        { "prose", Validation::overLanguageLimit(kLongChinese), Purpose::meeting,
            Result<QString>(QStringLiteral("Sure, here is a shorter title.")), kLongChinese },
        { "a generic personal title", Validation::overLanguageLimit(kLongChinese), Purpose::personal,
            Result<QString>(QStringLiteral(R"({"title":"个人想法"})")), kLongChinese },
        { "a personal title cleaned", Validation::overLanguageLimit(kLongChinese), Purpose::personal,
            Result<QString>(QStringLiteral(R"({"title":"关于周末计划的想法"})")),
            QStringLiteral("周末计划") },
        { "a provider failure", Validation::overLanguageLimit(kLongChinese), Purpose::meeting,
            Result<QString>(std::unexpected(Error(StructureError::http(503)))), kLongChinese },
        { "a time-out", Validation::overLanguageLimit(kLongChinese), Purpose::meeting,
            Result<QString>(std::unexpected(structureError(Kind::timeout))), kLongChinese },
        { "a superseded call", Validation::overLanguageLimit(kLongChinese), Purpose::meeting,
            Result<QString>(std::unexpected(structureError(Kind::superseded))), kLongChinese },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A row without an answer gets an empty string if it is asked anyway; the count of calls
        // below then reports the mistake.
        const auto pipeline = std::make_shared<ScriptedStructurePipeline>(
            [&row](const QString&, const QString&) { return row.answer.value_or(QString()); });
        LongSessionAnalysisRun run = storedRun();
        const Result<std::optional<QString>> kept = accept(row.validation, row.purpose, pipeline, run);
        // The error rows must succeed as well. A provider failure, a time-out or a superseded call
        // is absorbed here and not passed on.
        ASSERT_TRUE(kept) << kept.error().message(AppLanguage::en).toStdString();
        EXPECT_EQ(*kept, row.expected);
        const std::vector<ScriptedCall> calls = pipeline->calls();
        // One call is the most allowed, even if its answer is still too long or it failed; there
        // is no second try.
        ASSERT_EQ(calls.size(), row.answer ? 1u : 0u);
        if (calls.empty())
            continue;
        EXPECT_EQ(calls[0].input, QStringLiteral("[ORIGINAL_TITLE]\n") + row.validation.title);
        // 512 is the lower bound of the input limit. The 31-character title needs only 17 + 31 +
        // 128 = 176, so the bound applies. The mode equals one built without a language although
        // the context's hint is zh.
        EXPECT_EQ(calls[0].mode, PMA::makeTitleShorteningMode(512, row.purpose, std::nullopt));
        EXPECT_EQ(calls[0].maxOutputTokens, 128);
    }
}

TEST_F(TitleAcceptance, theInputLimitGrowsWithALongTitleAndAFailureLeavesItsMessage)
{
    // 400 characters are enough to lift the input limit over its lower bound of 512, which the
    // shorter titles in the rows above never do.
    const QString longTitle = QString(400, QChar(0x4F1A));
    const auto pipeline
        = std::make_shared<ScriptedStructurePipeline>([](const QString&, const QString&) -> Result<QString> {
              return std::unexpected(Error(StructureError::http(502)));
          });
    LongSessionAnalysisRun run = storedRun();
    const Result<std::optional<QString>> kept
        = accept(Validation::overLanguageLimit(longTitle), Purpose::meeting, pipeline, run);
    ASSERT_TRUE(kept);
    // The fallback keeps the whole title and does not cut it down to the limit.
    EXPECT_EQ(*kept, longTitle);
    ASSERT_EQ(pipeline->calls().size(), 1u);
    // The header with its line feed is 17 characters, the title 400 and the spare room 128, which
    // makes 545. With a fixed 512 the title could have been cut before the model saw it.
    EXPECT_EQ(pipeline->calls()[0].mode.maxTranscriptCharsOverride, 17 + 400 + 128);
    // The result is a success, so this message on the run is the trace that the call failed.
    EXPECT_TRUE(run.providerErrorMessage);
}

TEST_F(TitleAcceptance, aCancellationIsPassedOn)
{
    // Cancellation is the exception among the errors: the step must return it and not fall back to
    // the long title, or a cancelled analysis would carry on.
    const auto cancelling
        = std::make_shared<ScriptedStructurePipeline>([](const QString&, const QString&) -> Result<QString> {
              return std::unexpected(structureError(Kind::cancelled));
          });
    LongSessionAnalysisRun run = storedRun();
    const Result<std::optional<QString>> during
        = accept(Validation::overLanguageLimit(kLongChinese), Purpose::meeting, cancelling, run);
    ASSERT_FALSE(during);
    EXPECT_TRUE(Analysis::isCancellationError(during.error()));

    // This pipeline would give a good title, so a token that is ignored shows up both as a result
    // and as a recorded call.
    const auto idle = std::make_shared<ScriptedStructurePipeline>([](const QString&, const QString&) {
        return Result<QString>(QStringLiteral(R"({"title":"周会"})"));
    });
    CancellationToken cancel;
    // The token is cancelled before the step starts, which must stop it before the model is asked.
    cancel.cancel();
    const Result<std::optional<QString>> before
        = accept(Validation::overLanguageLimit(kLongChinese), Purpose::meeting, idle, run, cancel);
    ASSERT_FALSE(before);
    EXPECT_TRUE(Analysis::isCancellationError(before.error()));
    EXPECT_TRUE(idle->calls().empty());
    // An accepted title needs no call, cancelled or not.
    EXPECT_EQ(accept(Validation::accepted(QStringLiteral("周会")), Purpose::meeting, idle, run, cancel),
        Result<std::optional<QString>>(QStringLiteral("周会")));
}

TEST_F(TitleAcceptance, theShorteningRequestThatReachesTheModel)
{
    // Goes through the server's own pipeline, so what is checked is the request as sent and not
    // the arguments of a scripted call.
    server.answerAlways(ModelAnswer::reply(QStringLiteral(R"({"title":"预算周会"})")));
    LongSessionAnalysisRun run = storedRun();
    const Result<std::optional<QString>> kept
        = accept(Validation::overLanguageLimit(kLongChinese), Purpose::meeting, server.makePipeline(), run);
    ASSERT_TRUE(kept) << kept.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(*kept, QStringLiteral("预算周会"));
    const std::vector<ModelRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The pipeline adds its language contract after the mode's prompt.
    EXPECT_TRUE(requests[0].systemPrompt.startsWith(
        PMA::makeTitleShorteningMode(512, Purpose::meeting, std::nullopt).systemPrompt + u'\n'));
    // Only the end is compared, which leaves the pipeline free to put text of its own before the
    // title.
    EXPECT_TRUE(requests[0].userPrompt.endsWith(QStringLiteral("[ORIGINAL_TITLE]\n") + kLongChinese))
        << requests[0].userPrompt.toStdString();
    // The step's output limit of 128 tokens has to arrive in the request body, where Ollama reads
    // it as num_predict.
    EXPECT_EQ(requests[0].body.value(u"options").toObject().value(u"num_predict").toInteger(), 128);
    // Read back from the repository and not from the local run, which shows that the provider used
    // was saved.
    EXPECT_EQ(repository.loadRun(run.id)->actualProviderID, QStringLiteral("ollama-native"));
}

} // namespace
} // namespace velmora::test
