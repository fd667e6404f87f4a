/*
 * Checks the client for an on-device model without having one. First the platform's own model must
 * report itself unavailable, then a FakeModel takes its place and shows how messages become one
 * prompt and how the reply becomes an LLMResult. The fake's answer can be changed between calls,
 * so one client goes through success, an empty reply and a failure in turn.
 */
#include "VelmoraTrovik/llm/FoundationModelsClient.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

using Role = LLMChatMessage::Role;

// Stands in for an on-device model that is available and answers `answer`.
struct FakeModel {
    std::expected<QString, StructureError> answer;
    QStringList prompts;

    // The operations capture `this`, so the fake must outlive each client built from them and must
    // not be moved or copied in between. Because `answer` is read when a call runs, a later
    // assignment to it takes effect on the same client.
    FoundationModelsClient::Model model()
    {
        FoundationModelsClient::Model m;
        // No message means that the model is available.
        m.unavailableMessage = [] { return std::optional<QString>(); };
        m.respond = [this](QString prompt) -> QCoro::Task<std::expected<QString, StructureError>> {
            prompts.append(prompt);
            // A copy: g++ 12 would move the member out on co_return.
            const std::expected<QString, StructureError> reply = answer;
            co_return reply;
        };
        return m;
    }
};

} // namespace

TEST(FoundationModelsClient, UnavailableOnThisPlatform)
{
    FoundationModelsClient client("apple-intelligence", FoundationModelsClient::platformModel());
    EXPECT_EQ(client.providerId(), "apple-intelligence");
    const LLMResult result = QCoro::waitFor(client.complete({ { Role::user, "hi" } }, {}));
    EXPECT_EQ(result,
        std::unexpected(
            StructureError::providerUnavailable(FoundationModelsClient::platformUnavailableMessage())));
}

TEST(FoundationModelsClient, PromptJoinsSystemThenUserText)
{
    struct Row {
        const char* name;
        QList<LLMChatMessage> messages;
        QString prompt;
    };
    // Expected prompts put system text first wherever it stands in the list, join the parts with a
    // blank line, and leave out assistant messages and empty parts, so an empty system message
    // adds no leading blank line.
    const Row rows[] = {
        { "system and user", { { Role::system, "S" }, { Role::user, "U" } }, "S\n\nU" },
        { "users only", { { Role::user, "U1" }, { Role::user, "U2" } }, "U1\n\nU2" },
        { "assistant dropped", { { Role::user, "U" }, { Role::assistant, "A" }, { Role::system, "S" } },
            "S\n\nU" },
        { "empty system", { { Role::system, "" }, { Role::user, "U" } }, "U" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(FoundationModelsClient::prompt(row.messages), row.prompt) << row.name;
}

TEST(FoundationModelsClient, AnswersTrimmedOrFails)
{
    FakeModel fake { QString("\n\n  answer \n"), {} };
    FoundationModelsClient client("apple-intelligence", fake.model());
    LLMCompletionOptions options;
    options.temperature = 0;
    options.maxTokens = 10;
    QStringList events;
    const LLMResult streamed = QCoro::waitFor(client.completeStream(
        { { Role::system, "S" }, { Role::user, "U" } }, options,
        [&](const QString& text) { events.append("delta:" + text); }, [&] { events.append("activity"); }));
    ASSERT_TRUE(streamed.has_value());
    EXPECT_EQ(streamed->text, "answer");
    EXPECT_EQ(streamed->finishReason, (LLMFinishReason { LLMFinishReason::Kind::stop, std::nullopt }));
    EXPECT_EQ(streamed->metrics,
        (LLMProviderMetrics { std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt, QString("provider-did-not-report-native-timings") }));
    // The model replies in one piece, so the stream has a single delta, already trimmed and equal
    // to the final text. The activity signal comes before it.
    EXPECT_EQ(events, (QStringList { "activity", "delta:answer" }));
    // The whole-answer call with default options must equal the streamed one in every field,
    // metrics note included.
    EXPECT_EQ(QCoro::waitFor(client.complete({ { Role::system, "S" }, { Role::user, "U" } }, {})), streamed);
    EXPECT_EQ(fake.prompts, (QStringList { "S\n\nU", "S\n\nU" }));

    // A reply of white space alone is empty once trimmed, and it counts as a failure rather than
    // as an empty success.
    fake.answer = QString(" \n\t ");
    EXPECT_EQ(QCoro::waitFor(client.complete({ { Role::user, "U" } }, {})),
        std::unexpected(StructureError::of(StructureError::Kind::emptyResponse)));
    // An error from the model reaches the caller unchanged.
    fake.answer = std::unexpected(StructureError::of(StructureError::Kind::cancelled));
    EXPECT_EQ(QCoro::waitFor(client.complete({ { Role::user, "U" } }, {})),
        std::unexpected(StructureError::of(StructureError::Kind::cancelled)));
}
