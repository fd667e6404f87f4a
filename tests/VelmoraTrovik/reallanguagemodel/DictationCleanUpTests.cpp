// The AI clean-up of a short dictation, answered by a real model: whatever
// the model makes of it, an answer the integrity check accepts is what is
// delivered, and a refused one leaves the dictation's own words and says so.

#include "RealModelTestSupport.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/correction/ConservativeDisfluencyCleaner.h"
#include "VelmoraTrovik/llm/ShortDictationStructureStep.h"
#include "VelmoraTrovik/llm/StrictCleanIntegrityGate.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"
#include "support/WaitUntil.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <iostream>

namespace velmora::test {
namespace {

const QString kOrganized = QStringLiteral("Pasted AI organized text");
const QString kPunctuationOnly = QStringLiteral("Pasted dictated text with AI punctuation only");
const QString kUnchanged = QStringLiteral("Pasted dictated text (AI clean-up changed nothing)");
const QString kRefused = QStringLiteral("AI draft failed integrity check; pasted original text");

struct CleanUp {
    QString delivered;
    std::optional<QString> feedback;
    std::optional<QString> validated;
    // The integrity check's verdict and the checked text, as journalled.
    std::optional<bool> accepted;
    std::optional<QString> reason;
    std::optional<QString> checkedOutput;
    std::optional<QString> languageHint;
};

// The removals of the deterministic cleaner, bound into the checks as the
// application binds them.
QString removeDisfluencies(const QString& text, const std::optional<QString>& hint, const QStringList& terms)
{
    return ConservativeDisfluencyCleaner::cleanWithReport(text, hint, terms).text;
}

// One dictation through the AI step, the application's pipeline and output
// checks (with the deterministic cleaner's removals bound in as the
// application binds them), to the model at `server`.
CleanUp cleanUp(const RealLanguageModelServer& server, ModelPipeline& models, const QString& dictated,
    const QString& recognitionLanguage, const QString& endpointKind)
{
    SettingsTestStore store;
    auto settings = store.makeSettings();
    pointAtServer(*settings, server);
    settings->setStructureLocalEndpointKindStorage(endpointKind);
    settings->setPostDictationActionStorage(QStringLiteral("pasteStructured"));
    settings->setStructureModeId(QStringLiteral("clean_transcript"));
    settings->setStructureSkipBelowChars(0);
    settings->setRecognitionLanguage(recognitionLanguage);

    CleanUp run;
    ShortDictationStructureStep::Operations operations { .interfaceLanguage
        = [] { return AppLanguage::en; } };
    operations.journal.noteBatch = [&run](const JsonObject& batch, const std::optional<QString>&) {
        if (const JsonValue* accepted = batch.find(u"structureIntegrityAccepted");
            accepted && accepted->asBool())
            run.accepted = *accepted->asBool();
        if (const JsonValue* reason = batch.find(u"structureIntegrityReason"); reason && reason->asString())
            run.reason = *reason->asString();
        if (const JsonValue* output = batch.find(u"structureOutput"); output && output->asString())
            run.checkedOutput = *output->asString();
    };
    operations.journal.emit
        = [](const QString&, const QString&, const std::optional<QString>&, const JsonObject&) {};
    operations.vocabulary = [](const AppSettings&, const std::optional<QString>&) {
        return ShortDictationStructureStep::Vocabulary {};
    };
    operations.setIsStructuring = [](bool) {};
    operations.setStructureStatusText = [](const std::optional<QString>&) {};
    operations.setLastStructureFeedback = [&run](const std::optional<QString>& text) { run.feedback = text; };
    operations.setLastRawDeliverable = [](const std::optional<QString>&) {};
    operations.setPendingStructuredAdvice = [](const std::optional<QString>&) {};
    operations.setStructuredAdviceAccepted = [](bool) {};
    operations.linkDeliveryRequest = [](const QUuid&, const QString&) {};
    operations.unlinkDeliveryRequest = [](const QUuid&) {};
    operations.clock = &Clock::system();
    operations.textTools = ShortDictationTextProcessing::Tools::standard({}, {}, &removeDisfluencies);
    ShortDictationStructureStep step(std::move(operations));

    ShortDictationStructureStep::Request request;
    request.from = dictated;
    request.settings = settings.get();
    request.pipeline = models.make(true);
    request.onValidatedStructure = [&run](const QString& text) { run.validated = text; };
    run.delivered = QCoro::waitFor(step.run(std::move(request)));
    drainEvents();
    run.languageHint = ShortDictationStructureStep::structureSanitizerLanguageHint(*settings);
    return run;
}

class EnglishInterface {
public:
    EnglishInterface() : m_previous(UserDefaults::standard().object("appLanguage"))
    {
        (void)UserDefaults::standard().set("appLanguage", QStringLiteral("en"));
    }
    ~EnglishInterface()
    {
        if (m_previous)
            (void)UserDefaults::standard().set("appLanguage", *m_previous);
        else
            (void)UserDefaults::standard().remove("appLanguage");
    }

private:
    std::optional<QVariant> m_previous;
};

} // namespace

// The small model may clean faithfully, rewrite, answer or translate; the
// case holds whichever it does to the check's rule and prints which it was.
// The last row leaves the endpoint's protocol to be found out: the server
// refuses the Ollama chat path, and the clean-up goes the OpenAI way.
TEST(RealDictationCleanUp, AnAcceptedAnswerIsDeliveredAndARefusedOneLeavesTheDictation)
{
    RealLanguageModelServer server;
    ASSERT_TRUE(server.start()) << server.failure().toStdString();
    EnglishInterface language;
    struct Row {
        const char* what;
        QString dictated;
        QString language;
        QString endpointKind;
    };
    const std::vector<Row> rows {
        { "fillers", QStringLiteral("um so I think we should uh meet tomorrow at noon"),
            QStringLiteral("en-US"), QStringLiteral("openaiCompat") },
        { "two sentences unpunctuated", QStringLiteral("we shipped the fix yesterday the tests pass now"),
            QStringLiteral("en-US"), QStringLiteral("openaiCompat") },
        { "Chinese", QStringLiteral("嗯我们明天三点去公园然后吃饭"), QStringLiteral("zh-CN"),
            QStringLiteral("openaiCompat") },
        { "a short sentence", QStringLiteral("the meeting is at three"), QStringLiteral("en-US"),
            QStringLiteral("openaiCompat") },
        { "endpoint kind found out", QStringLiteral("uh can you send me the report before friday"),
            QStringLiteral("en-US"), QStringLiteral("auto") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ModelPipeline models;
        const CleanUp run = cleanUp(server, models, row.dictated, row.language, row.endpointKind);
        const std::vector<ObservedCall> calls = models.calls();
        ASSERT_FALSE(calls.empty());
        const ObservedCall& last = calls.back();
        ASSERT_TRUE(last.answer) << "the model call failed: "
                                 << last.failure.value_or(QString()).toStdString();
        // The answer reached the integrity check, which decided one way.
        ASSERT_TRUE(run.accepted) << "no integrity decision; feedback "
                                  << run.feedback.value_or(QString()).toStdString();
        std::cout << "[" << row.what << "] model answered \"" << brief(*last.answer) << "\"; the check "
                  << (*run.accepted ? "accepted it"
                                    : "refused it (" + run.reason.value_or(QString()).toStdString() + ")")
                  << "; delivered \"" << brief(run.delivered) << "\"; notice \""
                  << run.feedback.value_or(QString()).toStdString() << "\"" << std::endl;
        if (*run.accepted) {
            ASSERT_TRUE(run.checkedOutput);
            EXPECT_EQ(run.delivered, *run.checkedOutput);
            EXPECT_EQ(run.validated, std::optional<QString>(run.delivered));
            // What was delivered passes the check against the dictation itself.
            EXPECT_TRUE(StrictCleanIntegrityGate::validate(
                row.dictated, run.delivered, {}, run.languageHint, {}, &removeDisfluencies)
                            .accepted);
            ASSERT_TRUE(run.feedback);
            EXPECT_TRUE(*run.feedback == kOrganized || *run.feedback == kPunctuationOnly
                || *run.feedback == kUnchanged)
                << run.feedback->toStdString();
        } else {
            EXPECT_EQ(run.delivered, row.dictated);
            EXPECT_FALSE(run.validated);
            EXPECT_EQ(run.feedback, std::optional<QString>(kRefused));
        }
    }
}

} // namespace velmora::test
