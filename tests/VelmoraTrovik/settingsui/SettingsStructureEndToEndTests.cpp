#include "StructurePageFixture.h"

#include "VelmoraTrovik/correction/ConservativeDisfluencyCleaner.h"
#include "VelmoraTrovik/llm/ShortDictationStructureStep.h"
#include "VelmoraTrovik/llm/ShortDictationTextProcessing.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"

#include <QAbstractButton>
#include <QTest>

namespace velmora {
namespace {

using test::StructurePageTest;
using test::waitUntil;

QAbstractButton* rowButton(QWidget* row, const QString& name)
{
    return row ? row->findChild<QAbstractButton*>(QStringLiteral("settings.ollamaRow") + name) : nullptr;
}

// A new user's way to a local clean-up: Local AI, Download and Use a model
// from the page, "Paste AI structured", then a dictation. The step asks the
// daemon for the chosen model and pastes its clean-up.
TEST_F(StructurePageTest, AModelDownloadedAndUsedOnThePageCleansUpTheNextDictation)
{
    const QString model = QStringLiteral("qwen3:0.6b");
    ollama.scriptPull(model);
    const QString answer = QStringLiteral("我们明天三点去公园，然后吃饭。");
    ollama.setChatAnswer(answer);
    settings->setStructureSkipBelowChars(0);
    settings->setRecognitionLanguage(QStringLiteral("zh-CN"));
    showPage();
    ASSERT_TRUE(waitUntil([this] { return catalog->listing().hasCompletedFetch; }));
    settle();

    // Before a model is there, the structured paste cannot be chosen.
    choose(QStringLiteral("settings.postDictationAction"), QStringLiteral("pasteStructured"));
    EXPECT_EQ(settings->postDictationActionStorage(), QStringLiteral("pasteRaw"));

    const QString rowName = QStringLiteral("settings.ollamaRow.short.") + model;
    QAbstractButton* download = rowButton(find<QWidget>(rowName), QStringLiteral("Download"));
    ASSERT_NE(download, nullptr);
    QTest::mouseClick(download, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return rowButton(find<QWidget>(rowName), QStringLiteral("Use")) != nullptr;
    }));
    QTest::mouseClick(rowButton(find<QWidget>(rowName), QStringLiteral("Use")), Qt::LeftButton);
    settle();
    EXPECT_EQ(settings->structureLocalHTTPModel(), model);
    choose(QStringLiteral("settings.postDictationAction"), QStringLiteral("pasteStructured"));
    ASSERT_EQ(settings->postDictationActionStorage(), QStringLiteral("pasteStructured"));

    // The configuration the dictation runs on is the page's.
    const auto config = structureRuntimeConfig(*settings);
    EXPECT_EQ(config.localHTTPModel, model);

    ShortDictationStructureStep::Operations operations { .interfaceLanguage
        = [] { return AppLanguage::en; } };
    operations.journal.noteBatch = [](const JsonObject&, const std::optional<QString>&) {};
    operations.journal.emit
        = [](const QString&, const QString&, const std::optional<QString>&, const JsonObject&) {};
    operations.vocabulary = [](const AppSettings&, const std::optional<QString>&) {
        return ShortDictationStructureStep::Vocabulary {};
    };
    operations.setIsStructuring = [](bool) {};
    operations.setStructureStatusText = [](const std::optional<QString>&) {};
    operations.setLastStructureFeedback = [](const std::optional<QString>&) {};
    operations.setLastRawDeliverable = [](const std::optional<QString>&) {};
    operations.setPendingStructuredAdvice = [](const std::optional<QString>&) {};
    operations.setStructuredAdviceAccepted = [](bool) {};
    operations.linkDeliveryRequest = [](const QUuid&, const QString&) {};
    operations.unlinkDeliveryRequest = [](const QUuid&) {};
    operations.clock = &Clock::system();
    // The cleaner's removals, bound into the checks as the application binds them.
    operations.textTools = ShortDictationTextProcessing::Tools::standard(
        {}, {}, [](const QString& text, const std::optional<QString>& hint, const QStringList& terms) {
            return ConservativeDisfluencyCleaner::cleanWithReport(text, hint, terms).text;
        });
    ShortDictationStructureStep step(std::move(operations));
    ShortDictationStructureStep::Request request;
    request.from = QStringLiteral("我们明天三点去公园然后吃饭");
    request.settings = settings.get();
    // The built-in providers over the page's client, as the application's pipelines.
    StructurePipeline::Dependencies pipeline { .interfaceLanguage = [] { return AppLanguage::en; } };
    pipeline.session = &http;
    pipeline.clock = &Clock::system();
    request.pipeline = std::make_shared<StructurePipeline>(std::move(pipeline));
    const QString delivered = QCoro::waitFor(step.run(std::move(request)));

    EXPECT_EQ(delivered, answer);
    EXPECT_EQ(ollama.chatModelsAsked(), QStringList { model });
}

} // namespace
} // namespace velmora
