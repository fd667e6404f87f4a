/*
 * Pins the exact strings, enum spellings and small conversions that the structuring code relies
 * on, so a changed word or letter case fails here. Error rows go through failureKind() and
 * errorMessage() in three languages, and raw strings go through the parsers, which return
 * std::nullopt for spellings they refuse. The later tests cover the boundary to a model provider:
 * finish reasons, roles, the reply text taken out of a message object, and the streaming that
 * LLMProvider supplies by default. That last part runs against a scripted provider which overrides
 * only complete(). The tests share no mutable state and can run in any order.
 */
#include "VelmoraTrovik/llm/LLMProvider.h"
#include "VelmoraTrovik/llm/LanguageModelTexts.h"
#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/llm/StructureInference.h"
#include "VelmoraTrovik/llm/StructureLocalEndpointKind.h"
#include "VelmoraTrovik/values/CloudHTTPEndpointPolicy.h"
#include "VelmoraTrovik/values/PostDictationAction.h"
#include "VelmoraTrovik/values/StructureProviderKind.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

using K = StructureError::Kind;
using F = StructureFailureKind;

// One error with the failure kind and the three texts it must produce. The texts are plain
// pointers to string literals, which live for the whole program, and the loop decodes them as
// UTF-8 before comparing.
struct MessageRow {
    StructureError error;
    F failure;
    const char* zhCN;
    const char* zhTW;
    const char* en;
};

} // namespace

TEST(StructureError, MessagesAndFailureKindsInThreeLanguages)
{
    // Shared by the rows for HTTP 502, 503 and 504, which must all read as a busy local model. The
    // neighbours 500 and 505 are listed as well to pin both edges of that range: they show only
    // "HTTP 500" and "HTTP 505".
    const char* busyCN = "本机模型暂时忙不过来（已自动重试仍失败）。请稍后再说一句，无需手动关进程。";
    const char* busyTW = "本機模型暫時忙不過來（已自動重試仍失敗）。請稍後再試一次，無需手動關閉程序。";
    const char* busyEN = "Local model is temporarily busy after automatic retries. Try again shortly; no "
                         "manual restart needed.";
    // Several error kinds fold into one failure kind. The three cloud timeouts and the plain
    // timeout all report totalDeadline; the cloud ones keep their own wording, while timeout reads
    // exactly like totalDeadline. A new row therefore needs its failure kind checked separately
    // from its text.
    const MessageRow rows[] = {
        { StructureError::modelMissing("qwen3:8b"), F::modelMissing, "本机模型未安装：qwen3:8b",
            "本機模型尚未安裝：qwen3:8b", "Local model not installed: qwen3:8b" },
        { StructureError::modelMissing(""), F::modelMissing, "本机模型未安装：", "本機模型尚未安裝：",
            "Local model not installed: " },
        { StructureError::http(502), F::httpError, busyCN, busyTW, busyEN },
        { StructureError::http(503), F::httpError, busyCN, busyTW, busyEN },
        { StructureError::http(504), F::httpError, busyCN, busyTW, busyEN },
        { StructureError::http(500), F::httpError, "HTTP 500", "HTTP 500", "HTTP 500" },
        { StructureError::http(505), F::httpError, "HTTP 505", "HTTP 505", "HTTP 505" },
        { StructureError::http(-1), F::httpError, "HTTP -1", "HTTP -1", "HTTP -1" },
        { StructureError::providerUnavailable(" as is "), F::providerUnavailable, " as is ", " as is ",
            " as is " },
        { StructureError::underlying("boom"), F::underlying, "boom", "boom", "boom" },
        // Refusals and the stream cut-off carry a fixed value worded at display.
        { StructureError::providerUnavailable(CloudHTTPEndpointPolicy::httpsRequiredMessage()),
            F::providerUnavailable,
            "云端整理仅允许 HTTPS 地址。明文 HTTP 会泄露 API Key 与听写内容；本机服务请改用「本机」引擎。",
            "雲端整理僅允許 HTTPS 位址。明文 HTTP 會洩露 API Key 與聽寫內容；本機服務請改用「本機」引擎。",
            "Online clean-up accepts only an HTTPS address. Plain HTTP would expose the API key and the "
            "dictated text; use the local engine for a service on this computer." },
        { StructureError::providerUnavailable(
              LanguageModelTexts::enterAPIKey(ValueTexts::kCarriedRefusalLanguage)),
            F::providerUnavailable, "请填写 API Key", "請填寫 API Key", "Enter the API key" },
        { StructureError::underlying(
              LanguageModelTexts::streamEndedWithoutEndMarker(ValueTexts::kCarriedRefusalLanguage)),
            F::underlying, "流式响应中断（未收到结束标记）", "串流回應中斷（未收到結束標記）",
            "The streamed answer was cut off (no end marker arrived)" },
        { StructureError::underlying(
              LanguageModelTexts::streamEndedWithoutDone(ValueTexts::kCarriedRefusalLanguage)),
            F::underlying, "流式响应中断（未收到 done）", "串流回應中斷（未收到 done）",
            "The streamed answer was cut off (no done message arrived)" },
        { StructureError::of(K::emptyTranscript), F::emptyTranscript, "没有可整理的原文", "沒有可整理的原文",
            "No transcript to organize" },
        { StructureError::of(K::emptyResponse), F::emptyResponse, "模型返回为空", "模型回傳為空",
            "Model returned an empty response" },
        { StructureError::of(K::thinkingOnly), F::thinkingOnly,
            "模型只返回了思考过程：当前为 thinking 类模型，请换非 thinking 模型或确认已关闭思考",
            "模型只回傳了思考過程：目前為 thinking 類模型，請換非 thinking 模型或確認已關閉思考",
            "Model returned reasoning only; switch to a non-thinking model or disable thinking mode" },
        { StructureError::of(K::queueDeadline), F::queueDeadline, "等待本地模型超时", "等待本機模型逾時",
            "Timed out waiting for local model" },
        { StructureError::of(K::loadTimeout), F::loadTimeout, "本地模型加载超时", "本機模型載入逾時",
            "Local model took too long to load" },
        { StructureError::of(K::firstTokenTimeout), F::firstTokenTimeout, "模型启动后长时间没有返回内容",
            "模型啟動後長時間沒有回傳內容", "Model started but returned no tokens in time" },
        { StructureError::of(K::inferenceTimeout), F::inferenceTimeout, "AI 服务在设定时间内没有返回内容",
            "AI 服務在設定時間內沒有回傳內容", "AI service did not respond before the timeout" },
        { StructureError::of(K::totalDeadline), F::totalDeadline, "整理在设定时间内没有完成",
            "整理在設定時間內沒有完成", "Organizing did not finish within the time limit" },
        { StructureError::of(K::cloudResponseDeadline), F::totalDeadline,
            "在线 AI 持续响应过久，已停止本次请求", "線上 AI 持續回應過久，已停止本次請求",
            "Online AI took too long to complete; request stopped" },
        { StructureError::of(K::cloudFirstResponseTimeout), F::totalDeadline, "在线 AI 长时间未返回任何响应",
            "線上 AI 長時間未回傳任何回應", "Online AI did not start responding in time" },
        { StructureError::of(K::cloudResponseIdleTimeout), F::totalDeadline, "在线 AI 响应中断过久",
            "線上 AI 回應中斷過久", "Online AI stream stalled for too long" },
        { StructureError::of(K::inputTruncated), F::inputTruncated,
            "原文超过当前模型的完整整理范围，已保留原文", "原文超過目前模型的完整整理範圍，已保留原文",
            "Transcript exceeded this model’s context window; original kept" },
        { StructureError::of(K::outputTruncated), F::outputTruncated, "整理结果被截断，已保留原文",
            "整理結果被截斷，已保留原文", "Organized output was truncated; original kept" },
        { StructureError::of(K::malformedResponse), F::malformedResponse, "模型返回格式无效",
            "模型回傳格式無效", "Model returned an invalid response format" },
        { StructureError::of(K::endpointNotFound), F::endpointNotFound, "未找到模型服务端点",
            "找不到模型服務端點", "Model service endpoint not found" },
        { StructureError::of(K::timeout), F::totalDeadline, "整理在设定时间内没有完成",
            "整理在設定時間內沒有完成", "Organizing did not finish within the time limit" },
        { StructureError::of(K::unauthorized), F::unauthorized, "API Key 无效或未授权",
            "API Key 無效或未授權", "Invalid or unauthorized API Key" },
        { StructureError::of(K::cancelled), F::cancelled, "已取消", "已取消", "Cancelled" },
        { StructureError::of(K::superseded), F::superseded, "已由更新的整理请求替代",
            "已由較新的整理請求取代", "Superseded by a newer organize request" },
    };
    for (const MessageRow& row : rows) {
        // Labels a failing row by its failure kind and English text, because the failure kind
        // alone is shared by many rows. Rows that agree in both, such as 502, 503 and 504, still
        // print the same label.
        const std::string name = toString(row.failure).toStdString() + " / "
            + errorMessage(row.error, AppLanguage::en).toStdString();
        EXPECT_EQ(row.error.failureKind(), row.failure) << name;
        // Each language is compared separately because carried text is treated in two ways. Free
        // text such as "boom" comes out unchanged in all three, while a known fixed refusal, built
        // in kCarriedRefusalLanguage, is swapped for the wording of the language asked for.
        EXPECT_EQ(errorMessage(row.error, AppLanguage::zhCN), QString::fromUtf8(row.zhCN)) << name;
        EXPECT_EQ(errorMessage(row.error, AppLanguage::zhTW), QString::fromUtf8(row.zhTW)) << name;
        EXPECT_EQ(errorMessage(row.error, AppLanguage::en), QString::fromUtf8(row.en)) << name;
    }
    // Equal only with equal payloads.
    EXPECT_EQ(StructureError::http(503), StructureError::http(503));
    // The first pair differs only in its status code, although both codes show the same busy
    // message, so equality can't be judged by the displayed text. The second pair carries the same
    // text "a" under different kinds.
    EXPECT_NE(StructureError::http(503), StructureError::http(504));
    EXPECT_NE(StructureError::underlying("a"), StructureError::providerUnavailable("a"));
}

TEST(StructureError, RawValuesParseExactly)
{
    // A round trip through both converters: a kind whose string is missing from the parser, or is
    // spelled differently there, comes back as another value or std::nullopt.
    for (F kind : kAllStructureFailureKinds)
        EXPECT_EQ(structureFailureKindFromString(toString(kind)), kind);
    // The loop above visits only what the list holds, so a kind left out of it would go unnoticed
    // there. The fixed count catches that, and it has to be raised whenever a kind is added.
    EXPECT_EQ(kAllStructureFailureKinds.size(), 22u);
    EXPECT_EQ(structureFailureKindFromString("httpError"), F::httpError);
    EXPECT_EQ(structureFailureKindFromString("http"), std::nullopt);
    // StructureError has a timeout kind, but it reports totalDeadline, so "timeout" is no failure
    // kind of its own and must not parse.
    EXPECT_EQ(structureFailureKindFromString("timeout"), std::nullopt);
    // This failure kind has a string of its own even though the StructureError kind of the same
    // name reports totalDeadline in the table above.
    EXPECT_EQ(toString(F::cloudFirstResponseTimeout), "cloudFirstResponseTimeout");

    // Both the content and the order of the selectable list are fixed: cloud first, then
    // localHTTP. The full list is longer by one, so one provider kind exists that isn't offered
    // for selection.
    EXPECT_EQ(kSelectableStructureProviderKinds.size(), 2u);
    EXPECT_EQ(kSelectableStructureProviderKinds[0], StructureProviderKind::cloud);
    EXPECT_EQ(kSelectableStructureProviderKinds[1], StructureProviderKind::localHTTP);
    EXPECT_EQ(kAllStructureProviderKinds.size(), 3u);
    // Raw values are matched with their case: "pasteRaw" parses and "PasteRaw" gives std::nullopt.
    EXPECT_EQ(postDictationActionFromString("PasteRaw"), std::nullopt);
    EXPECT_EQ(postDictationActionFromString("pasteRaw"), PostDictationAction::pasteRaw);
    // The raw string is "auto" while the enumerator is called automatic, so the string can't be
    // derived from the enumerator's name.
    EXPECT_EQ(structureLocalEndpointKindFromString("auto"), StructureLocalEndpointKind::automatic);
    EXPECT_EQ(structureLocalEndpointKindFromString("Auto"), std::nullopt);
}

TEST(StructureInference, PhasesAndStagesParseExactly)
{
    EXPECT_EQ(structureInferencePhaseFromString("queued"), StructureInferencePhase::queued);
    EXPECT_EQ(structureInferencePhaseFromString("Queued"), std::nullopt);
    // Only the spelling with two l's is a phase. LLMFinishReason is more lenient and takes
    // "Canceled" as well as "cancelled", so the two parsers can't be swapped for one another.
    EXPECT_EQ(structureInferencePhaseFromString("canceled"), std::nullopt);
    EXPECT_EQ(structureInferencePhaseFromString("cancelled"), StructureInferencePhase::cancelled);
    EXPECT_EQ(structureInferenceTaskKindFromString("warmup"), StructureInferenceTaskKind::warmup);
    EXPECT_EQ(structureDeadlineStageFromString("provider"), StructureDeadlineStage::provider);
    EXPECT_EQ(structureDeadlineStageFromString("Queue"), std::nullopt);
    // Coalesced and deadline count as ends just like completed, so code waiting for a terminal
    // phase must be ready for results other than success or failure. The second loop holds the
    // phases that still lead somewhere, including the waiting ones before a model is reached.
    for (auto phase : { StructureInferencePhase::completed, StructureInferencePhase::failed,
             StructureInferencePhase::deadline, StructureInferencePhase::cancelled,
             StructureInferencePhase::coalesced })
        EXPECT_TRUE(isTerminal(phase)) << toString(phase).toStdString();
    for (auto phase : { StructureInferencePhase::created, StructureInferencePhase::admissionWaiting,
             StructureInferencePhase::queued, StructureInferencePhase::loadingOrStarting,
             StructureInferencePhase::generating })
        EXPECT_FALSE(isTerminal(phase)) << toString(phase).toStdString();
}

TEST(StructureInference, DurationsAreWholeMillisecondsAndNeverNegative)
{
    // The difference is 2,500,999,999 nanoseconds, or 2500.999999 ms. The expected 2500 shows that
    // the fraction is cut off; rounding would give 2501.
    EXPECT_EQ(nonNegativeMilliseconds(1'000'000'000, 3'500'999'999), 2500);
    // The raw difference here is -1000 ms, which is held at 0 so that no caller sees a negative
    // duration.
    EXPECT_EQ(nonNegativeMilliseconds(5'000'000'000, 4'000'000'000), 0); // readings out of order
    EXPECT_EQ(nonNegativeMilliseconds(7, 7), 0);
}

TEST(LLMBoundary, FinishReasonsAndRoles)
{
    using R = LLMFinishReason;
    // Known reasons are matched without regard to case and drop their raw text, so "STOP" equals a
    // plain stop with no text attached.
    EXPECT_EQ(R::fromRawValue(std::nullopt), (R { R::Kind::unknown, std::nullopt }));
    EXPECT_EQ(R::fromRawValue(QString("STOP")), (R { R::Kind::stop, std::nullopt }));
    EXPECT_EQ(R::fromRawValue(QString("Length")), (R { R::Kind::length, std::nullopt }));
    EXPECT_EQ(R::fromRawValue(QString("Canceled")), (R { R::Kind::cancelled, std::nullopt }));
    EXPECT_EQ(R::fromRawValue(QString("cancelled")), (R { R::Kind::cancelled, std::nullopt }));
    // An unrecognized reason keeps its text exactly as it arrived, including the capitals in
    // "Content_Filter". Note that "max_tokens" isn't treated as another name for length.
    EXPECT_EQ(R::fromRawValue(QString("max_tokens")), (R { R::Kind::unknown, QString("max_tokens") }));
    EXPECT_EQ(
        R::fromRawValue(QString("Content_Filter")), (R { R::Kind::unknown, QString("Content_Filter") }));
    // A reason that was present but unrecognized must stay distinguishable from one that was never
    // sent: both are unknown, and only the optional text tells them apart.
    EXPECT_EQ(R::fromRawValue(QString("")), (R { R::Kind::unknown, QString("") }));
    EXPECT_NE(R::fromRawValue(QString("")), R::fromRawValue(std::nullopt));

    // Unlike finish reasons, roles are case-sensitive, so "System" is refused.
    EXPECT_EQ(llmChatRoleFromString("system"), LLMChatMessage::Role::system);
    EXPECT_EQ(llmChatRoleFromString("System"), std::nullopt);
    EXPECT_EQ(llmChatRoleFromString("assistant"), LLMChatMessage::Role::assistant);

    LLMCompletion a { "x", R { R::Kind::stop, std::nullopt }, {} };
    LLMCompletion b = a;
    // Text and finish reason stay the same in both copies, so the inequality proves that the
    // metrics take part in comparing completions.
    b.metrics.metricUnavailableReason = QString("provider-did-not-report-native-timings");
    EXPECT_NE(a, b);
}

TEST(LLMBoundary, AssistantContentIsRequired)
{
    struct Row {
        const char* name;
        JsonObject message;
        std::expected<QString, StructureError> expected;
    };
    // The two failures tell apart a model that only reasoned from one that gave nothing usable.
    // thinkingOnly needs a reasoning field with something other than white space in it; otherwise
    // the result is emptyResponse.
    const auto thinking = std::unexpected(StructureError::of(K::thinkingOnly));
    const auto empty = std::unexpected(StructureError::of(K::emptyResponse));
    // Content is trimmed, so "  hi\n" yields "hi", and content of three spaces counts as missing,
    // which lets reasoning_content decide the error. A number isn't turned into text: 42 ends as
    // emptyResponse, not "42". Reasoning never replaces the answer and only selects which error is
    // returned.
    const Row rows[] = {
        { "trimmed content", JsonObject { { "content", "  hi\n" } }, QString("hi") },
        { "content wins over thinking", JsonObject { { "content", "answer" }, { "thinking", "hmm" } },
            QString("answer") },
        { "thinking only", JsonObject { { "content", "" }, { "thinking", "let me think" } }, thinking },
        { "reasoning only", JsonObject { { "content", "   " }, { "reasoning_content", "because" } },
            thinking },
        { "numeric content", JsonObject { { "content", 42 } }, empty },
        { "object content", JsonObject { { "content", JsonObject {} } }, empty },
        { "blank thinking", JsonObject { { "thinking", "  " } }, empty },
        { "nothing", JsonObject {}, empty },
    };
    for (const Row& row : rows)
        EXPECT_EQ(StructureMessageParsing::requireAssistantContent(row.message), row.expected) << row.name;
}

namespace {

// A provider with neither streaming nor an activity signal of its own.
class ScriptedProvider : public LLMProvider {
public:
    explicit ScriptedProvider(LLMResult answer) : m_answer(std::move(answer)) { }
    QString providerId() const override { return QStringLiteral("scripted"); }
    // This is the only request method overridden here, so completeStream() runs the base class
    // version, which is what the next test examines.
    QCoro::Task<LLMResult> complete(QList<LLMChatMessage>, LLMCompletionOptions, CancellationToken) override
    {
        ++calls;
        // Returns a copy of the member, so the provider gives the same answer however often it is
        // called.
        co_return m_answer;
    }
    int calls = 0;

private:
    LLMResult m_answer;
};

} // namespace

TEST(LLMBoundary, DefaultStreamingDeliversTheWholeAnswerOnce)
{
    struct Row {
        const char* name;
        LLMResult answer;
        QStringList deltas;
    };
    // The deltas column is what the text callback should receive. A failure must deliver no text
    // at all, yet its error must still come back as the result.
    const Row rows[] = {
        { "text", LLMCompletion { "abc", {}, {} }, { "abc" } },
        { "empty text", LLMCompletion { "", {}, {} }, {} },
        { "failure", std::unexpected(StructureError::http(500)), {} },
    };
    for (const Row& row : rows) {
        ScriptedProvider provider(row.answer);
        QStringList deltas;
        QStringList events;
        // waitFor() blocks until the task has finished, so the lambdas can capture these local
        // lists by reference. Both callbacks write to events, which preserves their order relative
        // to each other.
        const LLMResult result = QCoro::waitFor(provider.completeStream(
            {}, {}, [&](const QString& text) { deltas.append(text), events.append("delta"); },
            [&] { events.append("activity"); }));
        EXPECT_EQ(result, row.answer) << row.name;
        EXPECT_EQ(deltas, row.deltas) << row.name;
        // Activity has to come before any delta, and it is reported for the failing row too.
        // value(0) gives a default string on an empty list, so a missing signal fails the check
        // instead of reading out of range.
        EXPECT_EQ(events.value(0), "activity") << row.name;
        EXPECT_EQ(events.count("activity"), 1) << row.name;
        EXPECT_EQ(provider.calls, 1) << row.name;
    }
    // The activity callback is left out here: callers that don't need it can omit the argument and
    // still get the text.
    ScriptedProvider plain(LLMCompletion { "abc", {}, {} });
    QStringList deltas;
    QCoro::waitFor(plain.completeStream({}, {}, [&](const QString& text) { deltas.append(text); }));
    EXPECT_EQ(deltas, QStringList { "abc" });
}
