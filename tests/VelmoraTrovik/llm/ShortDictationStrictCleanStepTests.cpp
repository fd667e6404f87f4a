/*
 * Runs the dictation step against a canned model answer and checks what would be pasted. The
 * pipeline is replaced, while the step's own output checks stay real, so the cases show how an
 * answer is accepted, partly used or refused. The helper wires up the settings and callbacks, runs
 * the step to its end and returns the delivered text; feedback and validated text arrive through
 * callbacks and are collected beside it.
 */
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/llm/ShortDictationStructureStep.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/llm/StructureResult.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// A model server stand-in that answers every request with one text.
class AnsweringPipeline final : public StructurePipeline {
public:
    AnsweringPipeline() : StructurePipeline(Clock::system(), [] { return AppLanguage::en; }) { }
    QString answer;

    // The arguments are ignored, so the same text comes back whatever was dictated. The answer is
    // read when the call runs and has to be set before the step starts.
    QCoro::Task<Result<StructureResult>> run(RunArguments) override
    {
        co_return StructureResult { answer, QStringLiteral("clean_transcript"), QStringLiteral("local-http"),
            800, std::nullopt, std::nullopt };
    }
};

// Switches the stored interface language to English for its lifetime. The setting lives in the
// process-wide defaults, so the earlier value is saved before the constructor body overwrites it
// and put back at the end. If there was none, the key is removed, so later tests do not find a
// leftover "en".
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

// Both fields stay empty unless the step calls back, so an absent value means that nothing was
// reported.
struct Published {
    std::optional<QString> feedback;
    std::optional<QString> validated;
};

// The step with the real output checks and the settings of a strict clean-up
// that pastes the checked text.
QString runStep(const QString& dictated, const QString& answer, Published& published)
{
    test::SettingsTestStore store;
    auto settings = store.makeSettings();
    settings->setPostDictationActionStorage(QStringLiteral("pasteStructured"));
    settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
    settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:4b"));
    settings->setStructureModeId(QStringLiteral("clean_transcript"));
    // No text is shorter than zero characters, so even the five-character dictation below goes to
    // the model.
    settings->setStructureSkipBelowChars(0);
    settings->setRecognitionLanguage(QStringLiteral("zh-CN"));

    ShortDictationStructureStep::Operations operations { .interfaceLanguage
        = [] { return AppLanguage::en; } };
    // Callbacks whose output these cases do not look at are filled with empty functions, so the
    // step can call them.
    operations.journal.noteBatch = [](const JsonObject&, const std::optional<QString>&) {};
    operations.journal.emit
        = [](const QString&, const QString&, const std::optional<QString>&, const JsonObject&) {};
    operations.vocabulary = [](const AppSettings&, const std::optional<QString>&) {
        return ShortDictationStructureStep::Vocabulary {};
    };
    operations.setIsStructuring = [](bool) {};
    operations.setStructureStatusText = [](const std::optional<QString>&) {};
    // Captures the caller's object by reference, which works because the caller keeps it beyond
    // this function and the step ends within it.
    operations.setLastStructureFeedback
        = [&](const std::optional<QString>& text) { published.feedback = text; };
    operations.setLastRawDeliverable = [](const std::optional<QString>&) {};
    operations.setPendingStructuredAdvice = [](const std::optional<QString>&) {};
    operations.setStructuredAdviceAccepted = [](bool) {};
    operations.linkDeliveryRequest = [](const QUuid&, const QString&) {};
    operations.unlinkDeliveryRequest = [](const QUuid&) {};
    operations.clock = &Clock::system();
    ShortDictationStructureStep step(std::move(operations));

    auto pipeline = std::make_shared<AnsweringPipeline>();
    pipeline->answer = answer;
    ShortDictationStructureStep::Request request;
    request.from = dictated;
    // The request holds a bare pointer, so the settings have to stay alive until the step has
    // finished; they are local to this function and the wait below ends first.
    request.settings = settings.get();
    request.pipeline = pipeline;
    request.onValidatedStructure = [&](const QString& text) { published.validated = text; };
    const QString delivered = QCoro::waitFor(step.run(std::move(request)));
    // Pending events are processed while the step, settings and pipeline still exist, since later
    // work might refer to them.
    velmora::test::drainEvents();
    return delivered;
}

} // namespace

TEST(ShortDictationStrictClean, FaithfulCleanUpReplacesTheDictationAndARewriteIsRefused)
{
    EnglishInterface language;
    struct Case {
        const char* what;
        QString dictated, answer, delivered;
        bool refused;
    };
    // The delivered text need not equal either input. In the first case the answer keeps the
    // opening "嗯，", yet the pasted text lacks it. A refused answer leaves the dictation exactly as
    // spoken: "我们3点见" is pasted without even the full stop the model added. In the last case 三点
    // stays despite the answer's 四点, while the comma and full stop are taken over, and that counts
    // as accepted.
    const std::vector<Case> cases {
        { "faithful clean-up", QStringLiteral("嗯，我我我们明天三点去公园然后吃饭"),
            QStringLiteral("嗯，我们明天三点去公园，然后吃饭。"),
            QStringLiteral("我们明天三点去公园，然后吃饭。"), false },
        { "changed number", QStringLiteral("我们3点见"), QStringLiteral("我们4点见。"),
            QStringLiteral("我们3点见"), true },
        { "added sentence", QStringLiteral("我们明天三点去公园然后吃饭"),
            QStringLiteral("我们明天三点去公园，然后吃饭。记得带上雨伞和水。"),
            QStringLiteral("我们明天三点去公园然后吃饭"), true },
        // Enough of the answer agrees with the dictation to carry its
        // punctuation over; the changed number itself never gets through.
        { "changed number, punctuation carried over", QStringLiteral("我们明天三点去公园然后吃饭"),
            QStringLiteral("我们明天四点去公园，然后吃饭。"),
            QStringLiteral("我们明天三点去公园，然后吃饭。"), false },
    };
    for (const Case& c : cases) {
        // A fresh object for each case, so feedback from a refused answer cannot carry over into
        // the next one.
        Published published;
        EXPECT_EQ(runStep(c.dictated, c.answer, published), c.delivered) << c.what;
        if (c.refused) {
            EXPECT_EQ(
                published.feedback, QStringLiteral("AI draft failed integrity check; pasted original text"))
                << c.what;
            // A refusal must not report validated text, even though something was still delivered.
            EXPECT_FALSE(published.validated) << c.what;
        } else {
            // The validated text is the one pasted after the checks, not the model's raw answer.
            EXPECT_EQ(published.validated, c.delivered) << c.what;
        }
    }
}
