// Streamed answers from a real model server: one that arrives piece by piece
// and ends whole, and one whose server is killed while it streams.

#include "RealModelTestSupport.h"

#include "VelmoraTrovik/llm/StructureModeCatalog.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"
#include "support/WaitUntil.h"

#include <QCoro/QCoroTask>
#include <QSet>

#include <gtest/gtest.h>

#include <iostream>

namespace velmora::test {
namespace {

// What a streamed call handed over, from whichever thread it ran on.
struct Deltas {
    std::mutex lock;
    QStringList texts;

    void add(const QString& text)
    {
        std::lock_guard guard(lock);
        texts.append(text);
    }
    QStringList all()
    {
        std::lock_guard guard(lock);
        return texts;
    }
};

// A call run on this thread's event loop until it ends or the wait gives
// up; then it is cancelled and its end awaited, and the result is absent.
template <class T>
std::optional<T> awaitWithin(const std::function<QCoro::Task<T>(CancellationToken)>& call, int milliseconds)
{
    CancellationToken cancellation;
    std::optional<T> result;
    bool ended = false;
    auto runner = [&]() -> QCoro::Task<void> {
        auto calling = call(cancellation);
        T value = co_await std::move(calling);
        result = std::move(value);
        ended = true;
    };
    auto running = runner();
    if (waitUntil([&] { return ended; }, milliseconds))
        return result;
    cancellation.cancel();
    waitUntil([&] { return ended; });
    return std::nullopt;
}

} // namespace

// A clean-up through the pipeline with its answer streamed, as a long
// session's clean-up asks for it: several growing texts, each continuing the
// last, and a result made from the whole answer.
TEST(RealStreamedAnswer, AStreamedCleanUpArrivesInSeveralPiecesAndEndsWhole)
{
    RealLanguageModelServer server;
    ASSERT_TRUE(server.start()) << server.failure().toStdString();
    SettingsTestStore store;
    auto settings = store.makeSettings();
    pointAtServer(*settings, server);
    ModelPipeline models;
    const std::shared_ptr<StructurePipeline> pipeline = models.make(true);

    Deltas deltas;
    StructurePipeline::RunArguments arguments;
    // The small model rambles on over longer texts until it is cut off,
    // which the pipeline refuses; it answers this one briefly.
    arguments.request.transcript = QStringLiteral("we shipped the fix yesterday the tests pass now");
    arguments.request.mode = StructureModeCatalog::cleanTranscript();
    arguments.request.language = AppLanguage::en;
    arguments.request.transcriptLanguageHint = QStringLiteral("en");
    arguments.preferred = StructureProviderKind::localHTTP;
    arguments.config = longSessionStructureRuntimeConfig(*settings);
    arguments.requestID = QUuid::createUuid();
    arguments.localTaskKind = StructureInferenceTaskKind::userStructure;
    arguments.onDelta = [&deltas](const QString& text) { deltas.add(text); };
    const Result<StructureResult> result = QCoro::waitFor(pipeline->run(std::move(arguments)));
    drainEvents();

    const QStringList texts = deltas.all();
    const std::vector<ObservedCall> calls = models.calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_TRUE(calls.front().answer) << calls.front().failure.value_or(QString()).toStdString();
    std::cout << "streamed in " << texts.size() << " pieces: \"" << brief(*calls.front().answer, 300) << "\""
              << std::endl;
    ASSERT_TRUE(result) << result.error().message(AppLanguage::en).toStdString();
    ASSERT_GE(QSet<QString>(texts.begin(), texts.end()).size(), 2);
    for (qsizetype i = 1; i < texts.size(); ++i)
        EXPECT_TRUE(texts[i].startsWith(texts[i - 1]))
            << "piece " << i << " does not continue the one before";
    // The last piece is the whole answer, and the result is made from it.
    EXPECT_EQ(texts.back(), *calls.front().answer);
    EXPECT_FALSE(result->structuredText.isEmpty());
    EXPECT_TRUE(texts.back().contains(result->structuredText.left(20)))
        << result->structuredText.toStdString();
    EXPECT_EQ(result->providerId, QStringLiteral("local-http"));
}

// The server dies (SIGKILL) while its answer streams: the call ends at once
// with the transport's failure, and the text that had arrived is never handed
// back as an answer.
TEST(RealStreamedAnswer, AServerKilledMidAnswerEndsTheCallWithATransportFailure)
{
    RealLanguageModelServer server;
    ASSERT_TRUE(server.start()) << server.failure().toStdString();
    SettingsTestStore store;
    auto settings = store.makeSettings();
    pointAtServer(*settings, server);
    ModelPipeline models;
    // The provider the pipeline makes for these settings.
    const StructureRuntimeConfig config = structureRuntimeConfig(*settings);
    const std::shared_ptr<LLMProvider> provider = StructurePipeline::makeLocalHTTPProvider(
        config, models.session(), OllamaRuntimeOperations {}, Clock::system());
    ASSERT_EQ(provider->providerId(), QStringLiteral("local-http"));

    LLMCompletionOptions options;
    options.model = RealLanguageModelServer::kModelId;
    options.temperature = 0;
    options.maxTokens = 2000;
    options.timeout = 240;
    const QList<LLMChatMessage> messages {
        { LLMChatMessage::Role::user,
            QStringLiteral("Write a long story about a lighthouse keeper and the sea.") },
    };
    Deltas deltas;
    // Killed on the third piece, from the network's thread: the server has
    // begun its answer and is far from its end.
    LLMDeltaCallback onDelta = [&deltas, &server](const QString& text) {
        deltas.add(text);
        if (deltas.all().size() == 3)
            server.killNow();
    };
    const std::optional<LLMResult> result = awaitWithin<LLMResult>(
        [&](CancellationToken cancellation) {
            return provider->completeStream(messages, options, onDelta, std::move(cancellation));
        },
        kWaitTimeoutMs * 3);

    ASSERT_TRUE(result) << "the call was still waiting after the server died";
    ASSERT_TRUE(server.waitUntilGone());
    const QStringList texts = deltas.all();
    ASSERT_GE(texts.size(), 3);
    ASSERT_FALSE(*result) << "a cut answer was handed back whole: " << brief(result->value().text).c_str();
    const StructureError& failure = result->error();
    std::cout << "after " << texts.size() << " pieces (\"" << brief(texts.back())
              << "\") the call failed: " << errorMessage(failure, AppLanguage::en).toStdString() << std::endl;
    EXPECT_EQ(failure.kind, StructureError::Kind::underlying)
        << errorMessage(failure, AppLanguage::en).toStdString();
    EXPECT_FALSE(failure.text.isEmpty());
}

} // namespace velmora::test
