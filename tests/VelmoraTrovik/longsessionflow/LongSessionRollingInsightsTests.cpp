// Rolling insights of the coordinator over the real pipeline and store: a
// model server on the loopback interface answers each window with a card
// citing the window's first source, as a local or a cloud model would.

#include "LongSessionFlowInsightsDrive.h"
#include "LongSessionLiveCaptureFixture.h"

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/llm/LocalStructureInferenceCoordinator.h"
#include "VelmoraTrovik/llm/OpenAICompatibleClient.h"
#include "VelmoraTrovik/llm/ProviderTestSupport.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/sessions/insights/InsightGenerationModes.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightService.h"
#include "VelmoraTrovik/sessions/store/InsightPublishability.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraBase/text/Graphemes.h"

#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/LoopbackHttpServer.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <mutex>

namespace velmora::test {
namespace {

using Progress = LongSessionCloudRollingProgress;
using Provenance = LongSessionGenerationProvenance;

// Builds a chat completion body with a single choice. finishReason goes in unchanged, so a test
// can pass "length" to make a well-formed HTTP answer look cut off at its token limit, while the
// content may be any text, including text that is not JSON.
QByteArray compatAnswer(const QString& content, const char* finishReason = "stop")
{
    QJsonObject message { { "role", "assistant" }, { "content", content } };
    QJsonObject choice { { "index", 0 }, { "message", message }, { "finish_reason", finishReason } };
    return QJsonDocument(QJsonObject { { "choices", QJsonArray { choice } } }).toJson(QJsonDocument::Compact);
}

// The same answer as server-sent events, for a client that streams.
ScriptedResponse streamedIfAsked(const QByteArray& requestBody, ScriptedResponse response)
{
    // A request body that is not JSON parses to an empty object, so its "stream" reads as false
    // and the plain answer goes back. Error answers also pass unchanged: with status 400 there is
    // no "choices" array to cut into events, and the client has to see the status itself.
    if (!QJsonDocument::fromJson(requestBody).object().value(QStringLiteral("stream")).toBool()
        || response.status != 200)
        return response;
    const QJsonObject choice = QJsonDocument::fromJson(response.body)
                                   .object()
                                   .value(QStringLiteral("choices"))
                                   .toArray()
                                   .at(0)
                                   .toObject();
    // The content travels whole in one delta and the finish reason in a second one with an empty
    // delta. Keeping the reason is what lets a "length" answer still read as cut off when the
    // client streams.
    const QJsonObject delta { { "choices",
        QJsonArray { QJsonObject { { "index", 0 },
            { "delta",
                QJsonObject { { "content",
                    choice.value(QStringLiteral("message"))
                        .toObject()
                        .value(QStringLiteral("content")) } } } } } } };
    const QJsonObject finish { { "choices",
        QJsonArray { QJsonObject { { "index", 0 }, { "delta", QJsonObject {} },
            { "finish_reason", choice.value(QStringLiteral("finish_reason")) } } } } };
    // The literal "[DONE]" ends the stream in the chat completion protocol; without it a client
    // could go on waiting for more events. The zero delay sends the events back to back.
    return ScriptedResponse::serverSentEvents(
        { QJsonDocument(delta).toJson(QJsonDocument::Compact),
            QJsonDocument(finish).toJson(QJsonDocument::Compact), "[DONE]" },
        std::chrono::milliseconds(0));
}

// Distinct meeting sentences of about 30 characters each.
QString meetingSentence(int n)
{
    // Both %1 marks take n and %2 takes a week from 1 to 7: n = 3 gives module 3 in week 4. A
    // sentence is 23 characters plus twice the digits of n, so 25 for n below 10, 27 below 100 and
    // 29 below 1000. The character counts in the tests rest on this.
    return QStringLiteral("第%1项：团队确认模块%1在第%2周完成测试并提交报告。").arg(n).arg(n % 7 + 1);
}

// Sentences from, from + 1 and so on, count of them. meetingText(1, 60) is 9 × 25 + 51 × 27 =
// 1,602 characters, a little over one window of 1,500; meetingText(1, 120) is 225 + 90 × 27 + 21 ×
// 29 = 3,264, enough for two windows and a short rest.
QString meetingText(int from, int count)
{
    QString text;
    for (int i = from; i < from + count; ++i)
        text += meetingSentence(i);
    return text;
}

// The user message of a chat request.
QString userPrompt(const QByteArray& body)
{
    const QJsonArray messages
        = QJsonDocument::fromJson(body).object().value(QStringLiteral("messages")).toArray();
    // The first message with the role "user" wins; a system message before it is passed over. A
    // body without one gives an empty string, which is still recorded as a prompt and therefore
    // still counts as a request.
    for (const QJsonValue& message : messages) {
        if (message.toObject().value(QStringLiteral("role")).toString() == QLatin1String("user"))
            return message.toObject().value(QStringLiteral("content")).toString();
    }
    return QString();
}

// A claim drawn from the first sentence of a passage: its words after the
// item number, without the full stop.
QString claimOf(const QString& passage)
{
    // For "第3项：团队确认模块3在第4周完成测试并提交报告。" the claim is the text between the colon and the full stop.
    // It keeps the module number, so cards from different windows have different titles and do not
    // fold into one another.
    static const QRegularExpression sentence(u"第\\d+项：([^。]+)。"_qs);
    const QRegularExpressionMatch match = sentence.match(passage);
    // A passage in another form gives its first 12 UTF-16 units, so a card for it still has a
    // title taken from its own source.
    return match.hasMatch() ? match.captured(1) : passage.left(12);
}

// A local direct answer citing the window's first unit, or a cloud answer
// citing the first candidate; nothing new for a prompt with neither.
QString cardFor(const QString& prompt)
{
    // Under MultilineOption ^ and $ match at line ends, so one line is taken at a time:
    // "[S000012]第12项：…" yields the ID S000012 and its text. The candidate pattern does the same
    // for cloud lines such as "C4: …".
    static const QRegularExpression unit(u"^\\[(S\\d{6})\\](.*)$"_qs, QRegularExpression::MultilineOption);
    static const QRegularExpression candidate(u"^C(\\d+): (.*)$"_qs, QRegularExpression::MultilineOption);
    const qsizetype transcript = prompt.indexOf(u"[NEW_TRANSCRIPT]"_qs);
    if (transcript >= 0) {
        // The search starts at the heading, so a numbered line standing before it is not cited.
        // The card must point into the new text of the window, not at background from an earlier
        // one.
        const QRegularExpressionMatch first = unit.match(prompt, transcript);
        if (first.hasMatch()) {
            const QString id = first.captured(1);
            // The JSON is joined as plain text with no escaping, so the claim must not hold
            // quotation marks or backslashes; the meeting sentences have neither. The same ID
            // serves as start and end, which makes the card's source a single unit.
            return u"{\"items\":[{\"op\":\"add\",\"type\":\"decision\",\"title\":\""_qs
                + claimOf(first.captured(2)) + u"\",\"detail\":\"\",\"sourceStartID\":\""_qs + id
                + u"\",\"sourceEndID\":\""_qs + id + u"\"}]}"_qs;
        }
    }
    // Reached when the prompt has no new transcript section, or has one without a numbered line.
    // The cloud answer is one bare object with a single "source", whereas the local answer wraps
    // its entries in an "items" array.
    const QRegularExpressionMatch first = candidate.match(prompt);
    if (first.hasMatch())
        return u"{\"source\":\"C"_qs + first.captured(1) + u"\",\"type\":\"decision\",\"title\":\""_qs
            + claimOf(first.captured(2)) + u"\",\"detail\":\"\"}"_qs;
    return QStringLiteral("NO_NEW_POINT");
}

// A model server on loopback and the pipelines that reach it: every request
// is kept, and answered by `answer` or else with a card for its first source.
struct FakeInsightModel {
    // The server starts in the constructor body, after all members have been initialised, because
    // the handler registered there reads the lock, the prompts and the answer as soon as a request
    // arrives.
    FakeInsightModel() { start(); }

    void start()
    {
        // The port is read from the running server and kept apart from it, so url() still names
        // the same address after stop(). That way a later request fails to connect instead of
        // being sent somewhere else.
        server = std::make_unique<LoopbackHttpServer>();
        port = server->port();
        server->setHandler(
            "POST", QStringLiteral("/v1/chat/completions"), [this](const RecordedRequest& request) {
                std::function<ScriptedResponse(const QString&)> next;
                QString prompt = userPrompt(request.body);
                {
                    // Recording the prompt and copying the answer function share one lock, since
                    // the server's thread does this while the test thread may call setAnswer or
                    // requestCount.
                    std::lock_guard guard(lock);
                    prompts.push_back(prompt);
                    next = answer;
                }
                // The answer runs outside the lock. One test's answer blocks until the main thread
                // has done some work; were the lock held meanwhile, a call to requestCount or
                // prompt on that thread would wait for ever. An empty function falls back to
                // cardFor.
                return streamedIfAsked(request.body,
                    next ? next(prompt) : ScriptedResponse::json(compatAnswer(cardFor(prompt))));
            });
    }

    // Gone: requests find no listener on its port.
    void stop() { server.reset(); }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(port)); }

    std::shared_ptr<StructurePipeline> makePipeline()
    {
        // Every pipeline made here shares this object's inference coordinator, HTTP client and
        // runtime, and its provider factory captures `this`. The FakeInsightModel must therefore
        // outlive the pipelines it hands out.
        StructurePipeline::Dependencies d { .interfaceLanguage = [] { return AppLanguage::en; } };
        d.inferenceCoordinator = &inference;
        d.session = &http;
        d.runtime = runtime.operations();
        d.clock = &Clock::system();
        // The cloud host is named https (its privacy acknowledgement and the
        // pipeline's checks see that name); the calls reach the server on
        // the loopback interface.
        d.makeProvider
            = [this](StructureProviderKind kind,
                  const StructurePipeline::StructureRuntimeConfig& config) -> std::shared_ptr<LLMProvider> {
            if (kind != StructureProviderKind::cloud)
                return StructurePipeline::makeLocalHTTPProvider(
                    config, http, runtime.operations(), Clock::system());
            // The cloud client takes url(), which is plain http, and not the https base URL from
            // the settings; the key does come from the configuration, so the tests can check that
            // it does not leak into a message.
            return std::make_shared<OpenAICompatibleClient>(QStringLiteral("cloud-openai-compatible"), url(),
                config.cloudAPIKey, true, http, Clock::system());
        };
        return std::make_shared<StructurePipeline>(std::move(d));
    }

    // Takes effect from the next request on; a request already being answered keeps the function
    // it copied. Passing nullptr brings back the default cards.
    void setAnswer(std::function<ScriptedResponse(const QString&)> next)
    {
        std::lock_guard guard(lock);
        answer = std::move(next);
    }

    qsizetype requestCount()
    {
        std::lock_guard guard(lock);
        return qsizetype(prompts.size());
    }

    // Prompts are kept in order of arrival over the whole test, also across the cases of a loop,
    // so callers index from a count taken beforehand. An index past the end throws from at().
    QString prompt(qsizetype i)
    {
        std::lock_guard guard(lock);
        return prompts.at(std::size_t(i));
    }

    void useLocal(AppSettings& settings) const
    {
        settings.setStructureProviderStorage(QStringLiteral("localHTTP"));
        settings.setStructureLocalHTTPModel(QStringLiteral("qwen3:8b"));
        settings.setStructureLocalHTTPBaseURL(url().toString());
        settings.setStructureLocalEndpointKindStorage(QStringLiteral("openaiCompat"));
    }

    void useCloud(AppSettings& settings, bool acknowledged) const
    {
        QUrl cloud = url();
        cloud.setScheme(QStringLiteral("https"));
        settings.setStructureProviderStorage(QStringLiteral("cloud"));
        settings.setStructureCloudBaseURL(cloud.toString());
        settings.setStructureCloudModel(QStringLiteral("gpt-test"));
        (void)settings.setStructureCloudAPIKeyStorage(QStringLiteral("sk-test-secret"));
        settings.setCloudPrivacyAcknowledged(acknowledged);
        settings.setCloudPrivacyAcknowledgedHost(acknowledged ? QStringLiteral("127.0.0.1") : QString());
    }

    // Before the server, so that they outlast its thread, which reads them
    // while it answers.
    std::mutex lock;
    std::vector<QString> prompts;
    std::function<ScriptedResponse(const QString&)> answer;
    std::unique_ptr<LoopbackHttpServer> server;
    quint16 port = 0;
    HttpClient http { Clock::system() };
    LocalHeavyTaskScheduler scheduler { Clock::system() };
    // Built from the scheduler, so it has to stay declared after it: initialisation follows the
    // order of declaration.
    LocalStructureInferenceCoordinator inference { scheduler, Clock::system(),
        [] { return AppLanguage::en; } };
    FakeRuntime runtime;
};

// The generation provenance lines of a session, in order.
std::vector<Provenance> provenanceOf(const LongSessionTranscriptStore& store)
{
    std::vector<Provenance> lines;
    QFile file(store.generationProvenanceURL());
    // A session without a provenance file gives an empty list, not a failure. Tests therefore
    // assert the number of lines before they index into them.
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // The piece after the last line break is empty and would not parse, so blank lines are
        // skipped. What remains is one record per line: a request that ran leaves a started line
        // and then a completed or failed one.
        if (line.trimmed().isEmpty())
            continue;
        auto reader = JsonReader::parse(line);
        EXPECT_TRUE(reader);
        auto record = Provenance::fromJson(*reader);
        EXPECT_TRUE(record);
        if (record)
            lines.push_back(*record);
    }
    return lines;
}

// Every card's range in the transcript on screen is its quote.
void expectCardsStandIn(const LongSessionViewModel& viewModel)
{
    // Card positions count user-perceived characters, not UTF-16 units, so the quote is cut
    // through a grapheme index built once for the whole text.
    const GraphemeIndex raw(viewModel.rawText());
    for (const LongSessionInsightItem& item : viewModel.insightItems()) {
        SCOPED_TRACE(item.point.toStdString());
        // An ASSERT in a helper ends the helper, not the test that called it: after a card without
        // a quote the remaining cards go unchecked here, though the test is marked as failed.
        ASSERT_TRUE(item.sourceQuote);
        EXPECT_EQ(raw.substring({ item.startChar, item.endChar - item.startChar }), *item.sourceQuote);
        EXPECT_TRUE(LongSessionInsightService::isPublishableInsightItem(item, raw));
    }
}

// Drives the rolling generation by hand: recordLive sets up a session with its text already in
// place, runWindow generates one window and waits for it, and the probe reads or changes
// coordinator state that has no public access.
class RollingInsightsTest : public CoordinatorTest {
protected:
    void SetUp() override
    {
        // English is fixed first because several tests compare whole error messages. The local
        // provider is the default for the tests; those about the cloud switch over with useCloud.
        settings->setAppLanguageRaw(QStringLiteral("en"));
        fake.useLocal(*settings);
        LongSessionCoordinator::Operations ops = operations();
        // The pipeline factory is replaced before the coordinator is made from these operations,
        // so the model calls go to the fake server.
        ops.makeStructurePipeline = [this] { return fake.makePipeline(); };
        coordinator = LongSessionCoordinatorTestAccess::make(
            hooks, dependencies(viewModel, initialAsr, whisper, ops));
        ::new (&probe) LongSessionCoordinatorTestProbe { *coordinator };
    }

    // No window may outlive the test: its model call would come back to
    // a fixture that is gone.
    void TearDown() override
    {
        ASSERT_TRUE(waitUntil([&] { return !probe.hasInsightTask(); }, 30000));
    }

    void useCloud(bool acknowledged = true) { fake.useCloud(*settings, acknowledged); }

    // A live recording of `text` whose insights roll for `purpose`.
    Store recordLive(const QString& text,
        std::optional<LongSessionPromptPurpose> purpose = LongSessionPromptPurpose::meeting)
    {
        // The same text goes to the stored segment and to the transcript on screen, so manifest
        // and screen start out in agreement. The store is bound and the phase driven to recording
        // before live insights are prepared, and the text is published last. The window itself is
        // started by the test, through runWindow or noteTranscriptAdvanced.
        Store store = createdStore();
        EXPECT_TRUE(store.upsertSegments({ segment(0, text) }));
        probe.setTranscriptStore(store);
        test::owners(viewModel).binding().modeSwitched(LongSessionMode::live);
        // Passing nullopt leaves the session without a purpose, the state in which rolling does
        // not start.
        test::drivePhase(viewModel, LongSessionPhase::recording);
        if (purpose)
            probe.insightsState().purposeAssigned(*purpose);
        probe.insights().prepareLiveInsights(true);
        test::owners(viewModel).transcript().piecePublished(text);
        return store;
    }

    // Runs the coroutine to its end while the event loop keeps turning, so work queued to the main
    // thread is still done during the model call. The result is true also for a window with
    // nothing new, and false when the window failed.
    bool runWindow() { return QCoro::waitFor(probe.performRollingGeneration()); }
    void setAnswer(std::function<ScriptedResponse(const QString&)> next) { fake.setAnswer(std::move(next)); }
    qsizetype requestCount() { return fake.requestCount(); }
    QString prompt(qsizetype i) { return fake.prompt(i); }
    std::vector<Provenance> provenance(const Store& store) const { return provenanceOf(store); }
    void expectCardsStandInTranscript() { expectCardsStandIn(viewModel); }

    FakeInsightModel fake;
};

TEST_F(RollingInsightsTest, ALocalWindowBecomesACardThatStandsInTheTranscript)
{
    const Store store = recordLive(meetingText(1, 120));
    // The text has 3,264 characters: one call takes a window of about 1,500 and leaves enough for
    // the second call below.
    ASSERT_TRUE(runWindow());
    ASSERT_EQ(requestCount(), 1);
    ASSERT_EQ(viewModel.insightItems().size(), 1)
        << viewModel.insightError().value_or(QString()).toStdString();
    EXPECT_EQ(viewModel.insightItems()[0].seq, 1);
    expectCardsStandInTranscript();
    EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::running);
    EXPECT_EQ(viewModel.insightError(), std::nullopt);

    // The window ended at a sentence end about 1,500 characters in.
    const qint64 digested = probe.insightDigestedCharCount();
    EXPECT_GE(digested, 1300);
    EXPECT_LE(digested, 1700);
    // mid() counts UTF-16 units while the digested count is in graphemes. The two agree here
    // because each character of the meeting sentences is one unit.
    EXPECT_TRUE(viewModel.rawText().mid(0, int(digested)).endsWith(u"。"_qs));
    const std::vector<Provenance> lines = provenance(store);
    // One request leaves two lines, started and completed. The second window's started line is
    // therefore the third entry, index 2, which the check further down reads.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].status, Provenance::Status::started);
    EXPECT_EQ(lines[1].status, Provenance::Status::completed);
    EXPECT_EQ(lines[0].sourceStartChar, 0);
    EXPECT_EQ(lines[0].sourceEndChar, digested);
    const Manifest manifest = loaded(store);
    // What is stored has to match the screen in both cards and digested count; if they differed, a
    // reloaded session would digest text twice or leave some out.
    ASSERT_TRUE(manifest.insights);
    EXPECT_EQ(manifest.insights->items, viewModel.insightItems());
    EXPECT_EQ(manifest.insights->digestedCharCount, digested);

    // The next window starts where this one ended, with its background.
    ASSERT_TRUE(runWindow());
    ASSERT_EQ(requestCount(), 2);
    EXPECT_TRUE(prompt(1).contains(u"[BACKGROUND_ONLY]"_qs));
    EXPECT_EQ(provenance(store)[2].sourceStartChar, digested);
    EXPECT_EQ(viewModel.insightItems().size(), 2);
    expectCardsStandInTranscript();
}

TEST_F(RollingInsightsTest, TheProviderAndPurposePickThePromptModeAndReaderOfAWindow)
{
    // `section` is the heading the prompt must contain, which also decides how cardFor answers:
    // transcript units for the local modes, candidates for the cloud one. The mode ID and prompt
    // version are read back from the provenance line.
    struct Case {
        const char* name;
        bool cloud;
        LongSessionPromptPurpose purpose;
        QString section;
        QString modeID;
        QString promptVersion;
    };
    const Case cases[] = {
        { "local meeting", false, LongSessionPromptPurpose::meeting, u"[NEW_TRANSCRIPT]"_qs,
            u"insight_rolling_local_meeting_json_v1"_qs, u"local-meeting-rolling-rewrite-v1"_qs },
        { "local personal", false, LongSessionPromptPurpose::personal, u"[NEW_TRANSCRIPT]"_qs,
            u"personal_reflection_rolling_local_direct_json_v6"_qs,
            u"personal-reflection-rolling-v7-local-direct-json"_qs },
        // An imported file never takes the live cloud schedule.
        { "cloud meeting of a file", true, LongSessionPromptPurpose::meeting, u"[SELECTABLE_CANDIDATES]"_qs,
            u"insight_rolling_cloud_authoring_jsonl_v4_fidelity"_qs,
            u"long-session-insight-rolling-v13-cloud-fidelity-jsonl"_qs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.cloud)
            useCloud();
        else
            fake.useLocal(*settings);
        // The cases share one fixture, so the previous session is dropped before the next
        // recording; otherwise its cards and digested count would carry over.
        test::owners(viewModel).sessionForgotten();
        const Store store = recordLive(meetingText(1, 60), c.purpose);
        if (c.cloud) {
            // recordLive leaves a live recording behind. The file case is turned into a draining
            // file session afterwards, which takes the cloud prompt but leaves no cloud schedule,
            // as the check on cloudRollingProgress confirms.
            test::owners(viewModel).binding().modeSwitched(LongSessionMode::file);
            test::drivePhase(viewModel, LongSessionPhase::draining);
        }
        const qsizetype before = requestCount();
        ASSERT_TRUE(runWindow()) << viewModel.insightError().value_or(QString()).toStdString();
        ASSERT_EQ(requestCount(), before + 1);
        EXPECT_TRUE(prompt(before).contains(c.section)) << prompt(before).left(200).toStdString();
        EXPECT_FALSE(probe.cloudRollingProgress());
        ASSERT_EQ(viewModel.insightItems().size(), 1);
        expectCardsStandInTranscript();
        const std::vector<Provenance> lines = provenance(store);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].modeID, c.modeID);
        EXPECT_EQ(lines[0].promptVersion, c.promptVersion);
    }
}

TEST_F(RollingInsightsTest, NewCardsAreNumberedAfterTheHighestNumberEvenWhenCardsWereDeleted)
{
    recordLive(meetingText(1, 120), LongSessionPromptPurpose::personal);
    ASSERT_TRUE(runWindow());
    // Two windows take about 3,000 of the 3,264 characters. The third call still works on the
    // short rest, since runWindow does not wait for 1,500 new characters.
    ASSERT_TRUE(runWindow());
    ASSERT_EQ(viewModel.insightItems().size(), 2);
    // The first card is deleted and the second renumbered 7.
    QList<LongSessionInsightItem> kept { viewModel.insightItems()[1] };
    kept[0].seq = 7;
    // Replaces the cards on screen. With one card numbered 7 left, the next has to be 8: numbering
    // by count would give 2, and such a number could repeat one already in use.
    probe.insightsState().windowCardsAccepted(kept, {});
    ASSERT_TRUE(runWindow());
    ASSERT_EQ(viewModel.insightItems().size(), 2);
    EXPECT_EQ(viewModel.insightItems()[1].seq, 8);
}

TEST_F(RollingInsightsTest, ALocalMeetingCardRepeatedByALaterWindowGainsItsPassage)
{
    const Store store = recordLive(meetingText(1, 120));
    // The model words every window's card the same way.
    setAnswer([](const QString& prompt) {
        static const QRegularExpression unit(u"^\\[(S\\d{6})\\]"_qs, QRegularExpression::MultilineOption);
        // The title is the same for each window but the cited unit is the window's own. The second
        // answer thus repeats the claim with a new source, which is the case that folds.
        const QString id = unit.match(prompt, prompt.indexOf(u"[NEW_TRANSCRIPT]"_qs)).captured(1);
        return ScriptedResponse::json(compatAnswer(
            u"{\"items\":[{\"op\":\"add\",\"type\":\"decision\",\"title\":\"各模块按周完成测试并提交报告\","
            u"\"detail\":\"\",\"sourceStartID\":\""_qs
            + id + u"\",\"sourceEndID\":\""_qs + id + u"\"}]}"_qs));
    });
    ASSERT_TRUE(runWindow());
    ASSERT_EQ(viewModel.insightItems().size(), 1)
        << viewModel.insightError().value_or(QString()).toStdString();
    // The display version is noted before the second window: the number of cards stays at one, so
    // the version is what shows that the card has changed and must be drawn again.
    const int shown = viewModel.insights().insightDisplayVersion();
    ASSERT_TRUE(runWindow());
    ASSERT_EQ(viewModel.insightItems().size(), 1) << "the repeat folds into the card";
    const LongSessionInsightItem& card = viewModel.insightItems()[0];
    EXPECT_EQ(card.seq, 1);
    ASSERT_TRUE(card.sourceAnchors);
    ASSERT_EQ(card.sourceAnchors->size(), 2);
    // The anchors stand in transcript order, the first window's passage before the second's, and
    // the card keeps its number 1.
    EXPECT_LT(card.sourceAnchors->at(0).startChar, card.sourceAnchors->at(1).startChar);
    EXPECT_GT(viewModel.insights().insightDisplayVersion(), shown);
    expectCardsStandInTranscript();
    EXPECT_EQ(loaded(store).insights->items.size(), 1);
}

TEST_F(RollingInsightsTest, AWindowTheLocalMeetingModelCannotHandleIsSkippedOnce1500MoreCharactersArrive)
{
    recordLive(meetingText(1, 60));
    setAnswer(
        [](const QString&) { return ScriptedResponse::json(compatAnswer(QStringLiteral("我不知道"))); });
    // The answer is neither JSON nor NO_NEW_POINT, so the window is rejected. Its end is
    // remembered while the digested count stays at 0, which keeps the unprocessed text known as
    // such.
    ASSERT_FALSE(runWindow());
    EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::failed);
    const std::optional<int> rejectedEnd = probe.insightRejectedWindowEnd();
    ASSERT_TRUE(rejectedEnd);
    EXPECT_TRUE(probe.insightHasUnprocessedWindows());
    EXPECT_EQ(probe.insightDigestedCharCount(), 0);
    EXPECT_EQ(viewModel.insightError(),
        QStringLiteral(
            "Insights are incomplete. The transcript and existing content are preserved. You can try "
            "organizing them again later."));

    setAnswer(nullptr);
    // 1,499 characters past the rejected end: still failed, nothing sent.
    const qint64 count = Graphemes::count(viewModel.rawText());
    // Fills the text up to exactly 1,499 characters past the rejected end. With 1,602 characters
    // present and a rejected end of, say, 1,494, that is 1,494 + 1,499 − 1,602 = 1,391 characters
    // more.
    test::owners(viewModel).transcript().piecePublished(QString(int(*rejectedEnd + 1499 - count), u'字'));
    probe.noteTranscriptAdvanced();
    EXPECT_FALSE(probe.hasInsightTask());
    EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::failed);

    // The full stop is the 1,500th character past the rejected end and also closes the long run of
    // text without a sentence end. The 60 further sentences add 1,740 characters.
    test::owners(viewModel).transcript().piecePublished(u"。"_qs + meetingText(100, 60));
    probe.noteTranscriptAdvanced();
    ASSERT_TRUE(probe.hasInsightTask());
    ASSERT_TRUE(waitUntil([&] { return !probe.hasInsightTask(); }, 20000));
    EXPECT_EQ(provenance(storeAt(probe.transcriptStore()->directory())).back().status,
        Provenance::Status::completed);
    EXPECT_EQ(provenance(storeAt(probe.transcriptStore()->directory()))[2].sourceStartChar, *rejectedEnd)
        << "the next window starts at the rejected end";
    EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::running);
    // Work goes on with the phase back at running, yet a notice stays on screen, because the
    // skipped stretch has no cards. The rejected end is cleared once it has been passed.
    EXPECT_EQ(viewModel.insightError(),
        QStringLiteral("部分语段未完成观点提炼；已有内容已保留，后续语段继续整理。"));
    EXPECT_FALSE(probe.insightRejectedWindowEnd());
}

TEST_F(RollingInsightsTest, AWindowWithNothingNewStillMovesOnAndIsStored)
{
    for (const LongSessionPromptPurpose purpose :
        { LongSessionPromptPurpose::meeting, LongSessionPromptPurpose::personal }) {
        SCOPED_TRACE(toString(purpose).toStdString());
        test::owners(viewModel).sessionForgotten();
        const Store store = recordLive(meetingText(1, 60), purpose);
        setAnswer([](const QString&) {
            return ScriptedResponse::json(compatAnswer(QStringLiteral("NO_NEW_POINT")));
        });
        ASSERT_TRUE(runWindow());
        EXPECT_TRUE(viewModel.insightItems().isEmpty());
        // The digested count moves although no card was made. If it stayed at 0, the same stretch
        // would be sent again for each later window.
        EXPECT_GT(probe.insightDigestedCharCount(), 1000);
        EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::running);
        const Manifest manifest = loaded(store);
        ASSERT_TRUE(manifest.insights);
        EXPECT_EQ(manifest.insights->digestedCharCount, probe.insightDigestedCharCount());
    }

    // An empty transcript is stored too: no characters have a digest.
    test::owners(viewModel).sessionForgotten();
    const Store store = recordLive(QString());
    probe.persistInsights();
    EXPECT_TRUE(loaded(store).insights);
}

TEST_F(RollingInsightsTest, OutsideTheLocalMeetingRoadAFailureMarksNoWindow)
{
    recordLive(meetingText(1, 60), LongSessionPromptPurpose::personal);
    // The content is empty, which is a failure and not the same as NO_NEW_POINT. For a personal
    // session neither a rejected end nor an unprocessed window is recorded, so nothing is skipped
    // later on.
    setAnswer([](const QString&) { return ScriptedResponse::json(compatAnswer(QString())); });
    ASSERT_FALSE(runWindow());
    EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::failed);
    EXPECT_FALSE(probe.insightRejectedWindowEnd());
    EXPECT_FALSE(probe.insightHasUnprocessedWindows());
}

TEST_F(RollingInsightsTest, ACutOffPersonalAnswerIsAskedOnceMoreWithADoubledBudget)
{
    const Store store = recordLive(meetingText(1, 60), LongSessionPromptPurpose::personal);
    int asked = 0;
    // `asked` is captured by reference and changed on the server's thread; the test thread does
    // not read it. The first answer breaks off inside the JSON and says "length", the second is a
    // normal card.
    setAnswer([&asked](const QString& prompt) {
        ++asked;
        return ScriptedResponse::json(asked == 1
                ? compatAnswer(QStringLiteral("{\"items\":[{\"op\""), "length")
                : compatAnswer(cardFor(prompt)));
    });
    ASSERT_TRUE(runWindow());
    EXPECT_EQ(viewModel.insightItems().size(), 1);
    const std::vector<Provenance> lines = provenance(store);
    // Two attempts leave two lines each: started, failed as truncated, started as attempt 2,
    // completed.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].status, Provenance::Status::failed);
    EXPECT_EQ(lines[1].error->category, Provenance::Failure::Category::outputTruncated);
    EXPECT_EQ(lines[2].attempt, 2);
    EXPECT_EQ(lines[3].status, Provenance::Status::completed);

    // The meeting mode answers in a fixed shape: a cut-off answer fails.
    struct Case {
        const char* name;
        StructureMode mode;
        qint64 expected;
    };
    const Case cases[] = {
        { "local meeting", LongSessionInsightService::rollingMode(), 1536 },
        { "cloud meeting", LongSessionInsightService::cloudRollingMode(), 4096 },
        { "personal", LongSessionInsightService::personalLocalDirectRollingMode(), 3072 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(LongSessionInsightService::truncationRetryOutputTokens(c.mode), c.expected) << c.name;
}

TEST_F(RollingInsightsTest, OnlyRecentUnrevisedCardsBeforeTheWindowAreOfferedForRevision)
{
    recordLive(meetingText(1, 120), LongSessionPromptPurpose::personal);
    ASSERT_TRUE(runWindow());
    ASSERT_TRUE(runWindow());
    ASSERT_EQ(viewModel.insightItems().size(), 2);
    QList<LongSessionInsightItem> items = viewModel.insightItems();
    // The second card came from the last window; a revised copy of it no
    // longer qualifies, the first card lies before the last window.
    LongSessionInsightItem revised = items[1];
    revised.seq = 3;
    revised.revised = true;
    items.append(revised);
    probe.insightsState().windowCardsAccepted(items, {});
    ASSERT_TRUE(runWindow());
    const QString sent = prompt(requestCount() - 1);
    EXPECT_TRUE(sent.contains(u" REVISABLE "_qs)) << sent.toStdString();
    const qsizetype marked = sent.count(u" REVISABLE "_qs);
    EXPECT_EQ(marked, 1) << sent.toStdString();
}

TEST_F(RollingInsightsTest, AResultWhoseContextWentStaleIsDroppedSilently)
{
    // `meanwhile` runs between the request and its answer. `dropped` tells whether the result must
    // vanish: text added at the end leaves the window as it was, while a change to its text,
    // purpose, run or session does not.
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        bool dropped;
    };
    const Case cases[] = {
        { "text appended", [this] { test::owners(viewModel).transcript().piecePublished(meetingSentence(900)); },
            false },
        { "an edit in the window",
            [this] {
                QString raw = viewModel.rawText();
                // Swaps one character for another, so lengths and positions stay the same. A check
                // by character count would miss this edit; the hash of the covered text does not.
                raw[3] = u'9';
                test::owners(viewModel).transcript().textTaken(raw);
            },
            true },
        { "another purpose",
            [this] { probe.insightsState().purposeAssigned(LongSessionPromptPurpose::personal); }, true },
        { "a new run", [this] { probe.renewInsightRunID(); }, true },
        { "another session", [this] { probe.renewSessionGeneration(); }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = recordLive(meetingText(1, 60));
        // The stored state before the call. A dropped result must leave it exactly as it was, and
        // an accepted one must change it.
        const std::optional<LongSessionInsightState> before = loaded(store).insights;
        // The edit lands while the model is answering.
        setAnswer([&](const QString& p) {
            // The handler runs on the server's thread, but the view model belongs to the main
            // thread. The blocking call queues the change there and waits, so it is complete
            // before the answer goes out; runWindow keeps the event loop turning, without which
            // this would hang.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [&c] { c.meanwhile(); }, Qt::BlockingQueuedConnection);
            return ScriptedResponse::json(compatAnswer(cardFor(p)));
        });
        // The result is not checked, since it differs between the cases; what counts is what
        // reached the screen and the store. The answer is reset right after, because it refers to
        // this round's local variables.
        runWindow();
        setAnswer(nullptr);
        EXPECT_EQ(viewModel.insightItems().isEmpty(), c.dropped);
        EXPECT_EQ(loaded(store).insights == before, c.dropped);
        if (c.dropped) {
            EXPECT_EQ(viewModel.insightError(), std::nullopt) << "a stale result leaves no message";
        }
        // Clears the card left by an accepted result and restores the purpose that one case
        // changes, so the next case starts alike.
        probe.insightsState().windowCardsAccepted(QList<LongSessionInsightItem> {}, {});
        probe.insightsState().purposeAssigned(LongSessionPromptPurpose::meeting);
    }
}

TEST_F(RollingInsightsTest, TheContextNamesOneRunSessionPurposeAndTranscriptPrefix)
{
    const Store store = recordLive(u"第一句。第二句。"_qs);
    // The text has 8 characters, so -1 and 9 lie outside it and give no context. A position of 4
    // covers the first sentence with its full stop, and the hash is taken over exactly those
    // characters.
    EXPECT_FALSE(probe.makeInsightGenerationContext(-1));
    EXPECT_FALSE(probe.makeInsightGenerationContext(9));
    const auto context = probe.makeInsightGenerationContext(4);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->rawPrefixSHA256, LongSessionStableSHA256::hexDigest(u"第一句。"_qs));
    EXPECT_TRUE(probe.isCurrentInsightGenerationContext(*context));

    // Each change is undone and the same context must then be current again: it is compared with
    // the present state and not marked as spent by a failed check.
    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<void()> undo;
    };
    const QString raw = viewModel.rawText();
    const Case cases[] = {
        { "the covered text edited",
            [&] { test::owners(viewModel).transcript().textTaken(u"第1句。第二句。"_qs); },
            [&] { test::owners(viewModel).transcript().textTaken(raw); } },
        { "the store bound elsewhere", [&] { probe.setTranscriptStore(createdStore()); },
            [&] { probe.setTranscriptStore(store); } },
        { "another purpose",
            [&] { probe.insightsState().purposeAssigned(LongSessionPromptPurpose::personal); },
            [&] { probe.insightsState().purposeAssigned(LongSessionPromptPurpose::meeting); } },
        { "no store", [&] { probe.setTranscriptStore(std::nullopt); },
            [&] { probe.setTranscriptStore(store); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_FALSE(probe.isCurrentInsightGenerationContext(*context));
        c.undo();
        EXPECT_TRUE(probe.isCurrentInsightGenerationContext(*context));
    }
    // Another run or session makes it stale for good; an edit after the
    // covered prefix does not.
    test::owners(viewModel).transcript().textTaken(u"第一句。第三句。"_qs);
    // The new text differs from position 4 on, just behind the covered prefix, so the hash still
    // matches. Without this, a result would be lost whenever later text was still being changed.
    EXPECT_TRUE(probe.isCurrentInsightGenerationContext(*context));
    probe.renewSessionGeneration();
    EXPECT_FALSE(probe.isCurrentInsightGenerationContext(*context));
}

TEST_F(RollingInsightsTest, TheCloudLiveRoadIsTakenOnlyWhileALiveRecordingOwnsItsSchedule)
{
    // File mode and a continuation are refused although a schedule exists, so a schedule alone
    // does not open this road. While draining it does decide: without one the answer is false,
    // with one it is true.
    struct Case {
        const char* name;
        bool cloud;
        LongSessionMode mode;
        LongSessionPhase phase;
        bool continuation;
        bool progress;
        bool expected;
    };
    const Case cases[] = {
        { "a cloud live recording", true, LongSessionMode::live, LongSessionPhase::recording, false, false,
            true },
        { "a local provider", false, LongSessionMode::live, LongSessionPhase::recording, false, false,
            false },
        { "a file import", true, LongSessionMode::file, LongSessionPhase::recording, false, true, false },
        { "a continuation", true, LongSessionMode::live, LongSessionPhase::recording, true, true, false },
        { "draining without a schedule", true, LongSessionMode::live, LongSessionPhase::draining, false,
            false, false },
        { "draining with a schedule", true, LongSessionMode::live, LongSessionPhase::draining, false, true,
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.cloud)
            useCloud();
        else
            settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
        test::owners(viewModel).binding().modeSwitched(c.mode);
        test::drivePhase(viewModel, c.phase);
        probe.setContinuation(c.continuation ? std::optional(Store::ContinuationContext {}) : std::nullopt);
        // An empty Progress is enough, since it is the presence of a schedule that is tested. All
        // five settings are written anew for each case because the fixture is shared.
        probe.cloudRollingProgress() = c.progress ? std::optional(Progress {}) : std::nullopt;
        EXPECT_EQ(probe.usesCloudLiveRolling(), c.expected);
    }
}

TEST_F(RollingInsightsTest, TheInsightStateRoundTripsThroughTheManifestUnderItsContext)
{
    const Store store = recordLive(meetingText(1, 60));
    ASSERT_TRUE(runWindow());
    summaryShown(probe.insightsState(), viewModel, QStringLiteral("summary"));
    // Made-up values in fields no window has filled this way, so a field lost on the way through
    // the manifest would show. They need not fit the text, as nothing is generated after this.
    probe.cloudRollingProgress()
        = Progress { 10, QStringLiteral("abc"), 20, {}, Progress::Outcome::published };
    probe.persistInsights();
    const Manifest manifest = loaded(store);
    ASSERT_TRUE(manifest.insights);
    LongSessionInsightState expected = probe.currentInsightState();
    // The time of writing is set by the store, so it is copied over before the whole states are
    // compared.
    expected.updatedAt = manifest.insights->updatedAt;
    EXPECT_EQ(*manifest.insights, expected);
    EXPECT_EQ(manifest.insights->version, 3);
    EXPECT_EQ(manifest.insights->promptPurpose, LongSessionPromptPurpose::meeting);
    EXPECT_EQ(manifest.insightsSourceStale, false);

    // A context the transcript moved away from writes nothing.
    const auto context = probe.makeInsightGenerationContext(Graphemes::count(viewModel.rawText()));
    ASSERT_TRUE(context);
    // The context covers the whole text, so a character put in front shifts and changes the
    // covered prefix. The write is then left out and the stored summary stays "summary", although
    // the screen already says "changed".
    test::owners(viewModel).transcript().textTaken(u"x"_qs + viewModel.rawText());
    summaryShown(probe.insightsState(), viewModel, QStringLiteral("changed"));
    probe.persistInsights(*context);
    EXPECT_EQ(loaded(store).insights->summary, QStringLiteral("summary"));

    // Nothing is written while a continuation records.
    probe.setContinuation(Store::ContinuationContext {});
    probe.persistInsights();
    EXPECT_EQ(loaded(store).insights->summary, QStringLiteral("summary"));
    // With the continuation gone the same call writes again, which shows that the earlier refusal
    // came from the continuation and not from the edited text.
    probe.setContinuation(std::nullopt);
    probe.persistInsights();
    EXPECT_EQ(loaded(store).insights->summary, QStringLiteral("changed"));
}

TEST_F(RollingInsightsTest, ACloudCommitThatCannotBeWrittenChangesNeitherScreenNorSchedule)
{
    const Store store = recordLive(meetingText(1, 60));
    const auto context = probe.makeInsightGenerationContext(100);
    ASSERT_TRUE(context);
    const QList<LongSessionInsightItem> cards = viewModel.insightItems();
    LongSessionInsightItem card;
    card.seq = 1;
    card.point = QStringLiteral("p");
    card.createdAt = clock.wallNow();
    // The write fails with an I/O error just before the rename, so the manifest in place is not
    // replaced. The commit has to write first and update screen and schedule afterwards, or the
    // two would run ahead of what is stored.
    environment.faultHook
        = [](AtomicWriteStep step) { return step == AtomicWriteStep::beforeRename ? EIO : 0; };
    EXPECT_FALSE(probe.commitCloudRollingState(
        Progress { 100, context->rawPrefixSHA256, 100, {}, Progress::Outcome::published }, { card }, *context,
        std::nullopt));
    environment.faultHook = {};
    EXPECT_EQ(probe.cloudRollingProgress(), std::nullopt);
    // The schedule is held by the coordinator and also shown through the view model; neither may
    // take the new value after a failed write.
    EXPECT_EQ(viewModel.cloudRollingProgress(), std::nullopt);
    EXPECT_EQ(probe.insightDigestedCharCount(), 0);
    EXPECT_EQ(viewModel.insightItems(), cards);
    EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::failed);
    EXPECT_EQ(viewModel.insightError(),
        QStringLiteral("Insights could not be saved. Live extraction paused; the transcript is preserved."));

    // Written, the same commit is shown.
    probe.insightsState().roundsResumed();
    // The context made before the failure is used again: the failed commit changed neither text
    // nor run, so it is still current. roundsResumed first takes the session out of its failed
    // state.
    EXPECT_TRUE(probe.commitCloudRollingState(
        Progress { 100, context->rawPrefixSHA256, 100, {}, Progress::Outcome::published }, { card }, *context,
        std::nullopt));
    EXPECT_EQ(probe.insightDigestedCharCount(), 100);
    EXPECT_EQ(probe.insightLastWindowStartChar(), 0);
    EXPECT_EQ(viewModel.insightItems().size(), 1);
    const Manifest manifest = loaded(store);
    ASSERT_TRUE(manifest.insights && manifest.insights->rollingProgress);
    EXPECT_EQ(manifest.insights->rollingProgress->scheduledThroughChar, 100);
}

// 900 characters of three-character sentences, whose numbered lines fill
// the cloud input on their own, then a sentence of 600 characters.
QString budgetFillingText()
{
    QString text;
    // Numbers below 10 are padded to two places, so 0 to 99 give three characters each with the
    // full stop, 300 in all. From 100 on a sentence has four, and 150 of them bring the text to
    // exactly 900.
    for (int i = 0; Graphemes::count(text) < 900; ++i) {
        QString sentence = QString::number(i);
        while (sentence.size() < 2)
            sentence.prepend(u'好');
        text += sentence + u"。"_qs;
    }
    // 599 characters and a full stop make one sentence of 600. The whole text is then 1,500
    // characters, just enough for a window, with a sentence end at 900 where the input can be cut.
    return text + QString(599, u'测') + u"。"_qs;
}

ScriptedResponse nothingNew(const QString&)
{
    return ScriptedResponse::json(compatAnswer(QStringLiteral("NO_NEW_POINT")));
}

TEST_F(RollingInsightsTest, TheCloudScheduleTakesTheRestOfACutWindowAtOnceAndMovesOverWhitespace)
{
    useCloud();
    setAnswer(nothingNew);
    const Store store = recordLive(budgetFillingText());
    ASSERT_EQ(Graphemes::count(viewModel.rawText()), 1500);
    ASSERT_TRUE(runWindow());
    ASSERT_TRUE(probe.cloudRollingProgress());
    // The schedule keeps two ends: how far text has been sent, 900, and how far the window
    // reached, 1,500. The gap between them is what lets the rest go without waiting for new text.
    EXPECT_EQ(probe.cloudRollingProgress()->scheduledThroughChar, 900) << "the input was cut at 900";
    EXPECT_EQ(probe.cloudRollingProgress()->pendingThroughChar, 1500);
    EXPECT_EQ(probe.cloudRollingProgress()->lastOutcome, Progress::Outcome::noNewPoint);
    EXPECT_EQ(probe.insightDigestedCharCount(), 900);
    EXPECT_EQ(loaded(store).insights->rollingProgress, probe.cloudRollingProgress());

    // The remaining 600 characters go at once, without 1,500 new ones.
    probe.noteTranscriptAdvanced();
    ASSERT_TRUE(probe.hasInsightTask());
    ASSERT_TRUE(waitUntil([&] { return !probe.hasInsightTask(); }, 20000));
    EXPECT_EQ(requestCount(), 2);
    EXPECT_EQ(probe.cloudRollingProgress()->scheduledThroughChar, 1500);
    EXPECT_EQ(probe.cloudRollingProgress()->pendingThroughChar, 1500);
    const std::vector<Provenance> lines = provenance(store);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2].sourceStartChar, 900);
    EXPECT_EQ(lines[2].sourceEndChar, 1500);
    EXPECT_EQ(lines[2].promptVersion, QStringLiteral("cloud-rolling-source-units-v2"));

    // A window of spaces and line breaks is settled without a call.
    test::owners(viewModel).transcript().textTaken(viewModel.rawText() + QString(800, u' ') + QString(800, u'\n'));
    ASSERT_TRUE(runWindow());
    EXPECT_EQ(requestCount(), 2);
    EXPECT_EQ(probe.cloudRollingProgress()->lastOutcome, Progress::Outcome::skippedWhitespace);
    EXPECT_GT(probe.cloudRollingProgress()->scheduledThroughChar, 1500);
    EXPECT_EQ(probe.insightDigestedCharCount(), probe.cloudRollingProgress()->scheduledThroughChar);
}

TEST_F(RollingInsightsTest, ACloudWindowTheModelCannotHandleIsSkippedButAFailedRequestPausesTheSchedule)
{
    // `scheduled` is -1 where the schedule must have moved to the end of the gap, a position known
    // only after the run; 0 means it has not moved at all.
    struct Case {
        const char* name;
        ScriptedResponse response;
        QString reason;
        qint64 scheduled;
        Progress::Outcome outcome;
        LongSessionInsightPhase phase;
    };
    const Case cases[] = {
        { "an answer that does not read", ScriptedResponse::json(compatAnswer(QStringLiteral("{{{"))),
            QStringLiteral("content-rejected"), -1, Progress::Outcome::partial,
            LongSessionInsightPhase::running },
        { "the provider refuses",
            ScriptedResponse::json(QByteArray("{\"error\":\"sk-test-secret overloaded\"}"), 400),
            QStringLiteral("request-paused"), 0, Progress::Outcome::paused, LongSessionInsightPhase::failed },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useCloud();
        setAnswer([response = c.response](const QString&) { return response; });
        const Store store = recordLive(meetingText(1, 60));
        runWindow();
        ASSERT_TRUE(probe.cloudRollingProgress());
        const Progress& progress = *probe.cloudRollingProgress();
        ASSERT_EQ(progress.unresolvedWindows.size(), 1);
        const Progress::Gap& gap = progress.unresolvedWindows[0];
        EXPECT_EQ(gap.reason, c.reason);
        EXPECT_EQ(gap.startChar, 0);
        EXPECT_GT(gap.endChar, 1000);
        EXPECT_EQ(gap.runID, probe.insightRunID());
        EXPECT_EQ(progress.scheduledThroughChar, c.scheduled < 0 ? gap.endChar : c.scheduled);
        EXPECT_EQ(progress.lastOutcome, c.outcome);
        EXPECT_EQ(viewModel.insightPhase(), c.phase);
        // In both cases the digested count stays at 0 while the schedule may already be at the end
        // of the gap. The difference between the two is how a skipped stretch remains visible.
        EXPECT_EQ(probe.insightDigestedCharCount(), 0) << "the digested end never passes a gap";
        EXPECT_EQ(loaded(store).insights->rollingProgress, progress);
        if (c.phase == LongSessionInsightPhase::failed) {
            ASSERT_TRUE(viewModel.insightError());
            EXPECT_FALSE(viewModel.insightError()->contains(u"sk-test-secret"_qs)) << "the key is masked";
            // Adds 1,740 characters, more than the 1,500 that would normally start a window, so
            // the missing task is due to the pause and not to a lack of text.
            test::owners(viewModel).transcript().piecePublished(meetingText(100, 60));
            probe.noteTranscriptAdvanced();
            EXPECT_FALSE(probe.hasInsightTask()) << "a paused schedule waits for a reset";
        } else {
            EXPECT_EQ(viewModel.insightError(), std::nullopt);
        }
    }
}

TEST_F(RollingInsightsTest, AnEditOfTheScheduledTextStopsLiveExtractionAndWritesNothing)
{
    useCloud();
    const Store store = recordLive(meetingText(1, 120));
    ASSERT_TRUE(runWindow());
    ASSERT_EQ(viewModel.insightItems().size(), 1);
    expectCardsStandInTranscript();
    EXPECT_EQ(probe.cloudRollingProgress()->lastOutcome, Progress::Outcome::published);
    const std::optional<LongSessionInsightState> stored = loaded(store).insights;

    QString raw = viewModel.rawText();
    // Replaces a character near the start, inside the window already sent, and keeps the length.
    // The next run notices it before it calls the model: the request count stays at 1, and the
    // stored state is the one from before the edit.
    raw[2] = u'9';
    test::owners(viewModel).transcript().textTaken(raw);
    EXPECT_FALSE(runWindow());
    EXPECT_EQ(requestCount(), 1);
    EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::failed);
    EXPECT_EQ(viewModel.insightError(),
        QStringLiteral("The transcript changed. Live extraction paused; extract again after recording."));
    EXPECT_EQ(loaded(store).insights, stored);
}

TEST_F(RollingInsightsTest, OneTaskDrainsABacklogWindowByWindow)
{
    const Store store = recordLive(meetingText(1, 160));
    const qint64 count = Graphemes::count(viewModel.rawText());
    probe.noteTranscriptAdvanced();
    // The second call comes while a task is already there and must not start another; two tasks
    // would send the same stretch twice and the request count below would be too high.
    probe.noteTranscriptAdvanced();
    ASSERT_TRUE(probe.hasInsightTask());
    ASSERT_TRUE(
        waitUntil([&] { return !probe.hasInsightTask() && !viewModel.insightGenerationInFlight(); }, 30000));
    // The text has 225 + 90 × 27 + 61 × 29 = 4,424 characters, so 4,424 / 1,500 gives 2 windows.
    // About 1,400 characters are left, too few for a third.
    EXPECT_EQ(requestCount(), count / 1500) << "one window after another while 1,500 characters wait";
    EXPECT_EQ(viewModel.insightItems().size(), requestCount());
    EXPECT_LT(count - probe.insightDigestedCharCount(), 1500);
    expectCardsStandInTranscript();
    // Each call ended before the next began, each window after the last.
    const std::vector<Provenance> lines = provenance(store);
    ASSERT_EQ(qsizetype(lines.size()), 2 * requestCount());
    // Lines come in pairs with one request ID. Had two calls overlapped, a second started line
    // would stand where the completed one is expected.
    for (std::size_t i = 0; i < lines.size(); i += 2) {
        EXPECT_EQ(lines[i].status, Provenance::Status::started);
        EXPECT_EQ(lines[i + 1].status, Provenance::Status::completed);
        EXPECT_EQ(lines[i + 1].requestID, lines[i].requestID);
        if (i > 0) {
            EXPECT_EQ(lines[i].sourceStartChar, lines[i - 1].sourceEndChar);
        }
    }
}

TEST_F(RollingInsightsTest, APurposeChosenDuringALiveSessionRestartsRollingForIt)
{
    const Store store = recordLive(meetingText(1, 60), std::nullopt);
    probe.insights().prepareLiveInsights(true);
    EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::idle);
    probe.noteTranscriptAdvanced();
    EXPECT_FALSE(probe.hasInsightTask()) << "no purpose, no rolling";

    // The 1,602 characters are already there, so the choice itself has to start the task; no
    // further text arrives to do it.
    coordinator->selectInsightPromptPurpose(LongSessionPromptPurpose::personal, *settings);
    EXPECT_EQ(viewModel.insightPromptPurpose(), LongSessionPromptPurpose::personal);
    EXPECT_TRUE(viewModel.insightPromptPurposeSelectedByUser());
    ASSERT_TRUE(probe.hasInsightTask());
    EXPECT_TRUE(viewModel.insightGenerationInFlight());
    // A choice while a generation runs is ignored.
    coordinator->selectInsightPromptPurpose(LongSessionPromptPurpose::meeting, *settings);
    EXPECT_EQ(viewModel.insightPromptPurpose(), LongSessionPromptPurpose::personal);
    ASSERT_TRUE(waitUntil([&] { return !probe.hasInsightTask(); }, 20000));
    // A single request shows that the refused second choice did not restart rolling, and that the
    // rest after the window was too short for another.
    EXPECT_EQ(requestCount(), 1);
    EXPECT_FALSE(prompt(0).contains(u"[RELATED_ITEMS]"_qs));
    const Manifest manifest = loaded(store);
    ASSERT_TRUE(manifest.insights);
    EXPECT_EQ(manifest.insights->promptPurpose, LongSessionPromptPurpose::personal);
    EXPECT_EQ(manifest.insights->promptPurposeSelectedByUser, true);
    EXPECT_EQ(manifest.insights->items.size(), 1);
}

TEST_F(RollingInsightsTest, ThePurposeChoiceIsRefusedOrFixedWhereTheSessionDecides)
{
    // `applied` is the purpose the session ends up with, nullopt where the choice is refused. It
    // also decides whether the purpose counts as the user's choice, which holds for the manual
    // note too, although it gets another purpose than the one chosen.
    struct Case {
        const char* name;
        bool manualNote;
        bool liveInsights;
        LongSessionPromptPurpose chosen;
        std::optional<LongSessionPromptPurpose> applied;
    };
    const Case cases[] = {
        { "a manual note is always personal", true, true, LongSessionPromptPurpose::meeting,
            LongSessionPromptPurpose::personal },
        { "live insights switched off while recording", false, false, LongSessionPromptPurpose::personal,
            std::nullopt },
        { "an ordinary live session", false, true, LongSessionPromptPurpose::meeting,
            LongSessionPromptPurpose::meeting },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::owners(viewModel).sessionForgotten();
        // No purpose yet, but a manual note's.
        recordLive(u"短句。"_qs, std::nullopt);
        test::owners(viewModel).transcript().manualNoteBound(c.manualNote);
        probe.insights().prepareLiveInsights(c.liveInsights);
        coordinator->selectInsightPromptPurpose(c.chosen, *settings);
        EXPECT_EQ(viewModel.insightPromptPurpose(), c.applied);
        EXPECT_EQ(viewModel.insightPromptPurposeSelectedByUser(), c.applied.has_value());
        if (c.applied) {
            EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::running);
        }
        // The manual-note mark is taken back so that it does not reach the next case or the end of
        // the test.
        test::owners(viewModel).transcript().manualNoteBound(false);
    }
}

// Live recordings end to end: the scripted microphone feeds the real
// capture and segment writer, each segment is recognised as the next
// stretch of a meeting, and the coordinator rolls its insights over the
// model server as the text grows.
class RollingInsightsLiveTest : public LiveCaptureTest {
protected:
    void SetUp() override
    {
        // Provider and live insights have to be set before the coordinator is made and the
        // recording starts. outcomeFor gives the segment with index 2 the sentences 20 to 29, so
        // the recognised text runs on without repeats.
        fake.useLocal(*settings);
        LongSessionSettings(settings->defaults()).setLiveInsightsEnabled(true);
        // Each segment is ten sentences, about 300 characters.
        outcomeFor = [](int index) { return Outcome::text(meetingText(index * 10, 10)); };
        coordinator = makeLiveCoordinator([this](LongSessionCoordinator::Operations& ops) {
            ops.makeStructurePipeline = [this] { return fake.makePipeline(); };
        });
        ::new (&probe) LongSessionCoordinatorTestProbe { *coordinator };
    }

    // The recording still runs: the coordinator goes while the microphone
    // and the model it uses are still there.
    void TearDown() override
    {
        // Waits for recognition and window, then destroys the coordinator by hand. `fake` is a
        // member of this class and is destroyed before the members of the base class, so a
        // coordinator left to the base would outlive the model its pipelines use. The last call
        // handles events still queued.
        settle();
        coordinator.reset();
        QCoreApplication::processEvents();
    }

    // Every segment handed on is published and no window runs.
    void settle()
    {
        ASSERT_TRUE(waitUntil(
            [&] {
                // No tail means that nothing has been handed to recognition yet, which counts as
                // settled. Both conditions are read in the same poll, since a finished segment can
                // start a window.
                const std::optional<TaskHandle> tail = probe.transcriptionTail();
                return (!tail || tail->isFinished()) && !probe.hasInsightTask();
            },
            30000));
    }

    void startMeeting()
    {
        using namespace std::chrono_literals;
        // The start is not awaited here: it needs speech and a moving clock before the phase
        // becomes recording, and this same thread supplies both. Awaiting it at once would block.
        // It is collected further down, when recording has begun.
        auto starting = coordinator->startLive(
            LongSessionPromptPurpose::meeting, std::nullopt, LongSessionAudioSource::microphone);
        ASSERT_TRUE(waitUntil([&] { return microphone.isRunning(); }));
        microphone.speak(10);
        ASSERT_TRUE(waitUntil([&] {
            clock.advance(20ms);
            return viewModel.phase() == LongSessionPhase::recording;
        }));
        QCoro::waitFor(std::move(starting));
        ASSERT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::running);
    }

    // Speaks until the transcript holds `characters`, then lets the
    // insight task settle. After each second every segment it closed is
    // recognised and shown before the next is spoken: segments are written
    // on other threads, and speech that ran ahead of them would still reach
    // the transcript afterwards, well past `characters`.
    void speakUntil(qint64 characters)
    {
        // Up to 600 seconds of speech; the limit ends the loop if the text stops growing, and the
        // check after it then reports the missing characters.
        for (int s = 0; s < 600 && Graphemes::count(viewModel.rawText()) < characters; ++s) {
            speakFor(1);
            // First the writer's deliveries, then the recognition tail: a segment joins the tail
            // when it is delivered, so in the other order a late one could be missed.
            if (const std::shared_ptr<LongSessionSegmentWriter> writer = probe.segmentWriter())
                QCoro::waitFor(writer->waitForDeliveries());
            ASSERT_TRUE(waitUntil([&] {
                const std::optional<TaskHandle> tail = probe.transcriptionTail();
                return !tail || tail->isFinished();
            }));
        }
        ASSERT_GE(Graphemes::count(viewModel.rawText()), characters);
        settle();
    }

    FakeInsightModel fake;
};

TEST_F(RollingInsightsLiveTest, SegmentsOfALocalMeetingBecomeACardAboutEvery1500Characters)
{
    startMeeting();
    speakUntil(4600);
    const qint64 count = Graphemes::count(viewModel.rawText());
    // For 4,700 characters the count must be 2 or 3. Windows end at sentence ends and can be
    // longer than 1,500, so the last one may still be waiting for text when the speaking stops.
    EXPECT_GE(viewModel.insightItems().size(), count / 1500 - 1);
    EXPECT_LE(viewModel.insightItems().size(), count / 1500);
    EXPECT_EQ(fake.requestCount(), viewModel.insightItems().size());
    expectCardsStandIn(viewModel);
    // The windows follow each other without a gap.
    qint64 end = 0;
    for (const Provenance& line : provenanceOf(sessionStore())) {
        if (line.status != Provenance::Status::started)
            continue;
        // Following the started lines, each window must begin where the one before ended, from 0
        // on. After the loop `end` is the end of the last window and has to equal the digested
        // count.
        EXPECT_EQ(line.sourceStartChar, end);
        end = *line.sourceEndChar;
    }
    EXPECT_EQ(probe.insightDigestedCharCount(), end);
    const Manifest manifest = loaded(sessionStore());
    ASSERT_TRUE(manifest.insights);
    ASSERT_EQ(manifest.insights->items.size(), viewModel.insightItems().size());
    for (qsizetype i = 0; i < manifest.insights->items.size(); ++i) {
        const LongSessionInsightItem& stored = manifest.insights->items[i];
        const LongSessionInsightItem& shown = viewModel.insightItems()[i];
        // Number, wording, quote and position are compared one by one; other fields of a card are
        // not checked here.
        EXPECT_EQ(stored.seq, shown.seq);
        EXPECT_EQ(stored.point, shown.point);
        EXPECT_EQ(stored.sourceQuote, shown.sourceQuote);
        EXPECT_EQ(stored.startChar, shown.startChar);
    }
}

TEST_F(RollingInsightsLiveTest, TheCloudScheduleFollowsTheRecordingAndPausesWhenTheServerGoes)
{
    fake.useCloud(*settings, true);
    startMeeting();
    // Leaves 100 characters above two windows of 1,500, so sentence ends that fall a little late
    // still give two cards, while a third window stays far off.
    speakUntil(3100);
    const qint64 transcribed = Graphemes::count(viewModel.rawText());
    ASSERT_EQ(viewModel.insightItems().size(), 2)
        << transcribed << " characters; " << viewModel.insightError().value_or(QString()).toStdString();
    expectCardsStandIn(viewModel);
    ASSERT_TRUE(probe.cloudRollingProgress());
    const qint64 scheduled = probe.cloudRollingProgress()->scheduledThroughChar;
    EXPECT_EQ(probe.insightDigestedCharCount(), scheduled);
    EXPECT_EQ(loaded(sessionStore()).insights->rollingProgress, probe.cloudRollingProgress());

    fake.stop();
    // With the listener gone the next window fails to connect. The 1,600 characters beyond the
    // schedule make sure that a window is due at all.
    speakUntil(scheduled + 1600);
    ASSERT_TRUE(probe.cloudRollingProgress());
    const Progress& progress = *probe.cloudRollingProgress();
    EXPECT_EQ(progress.scheduledThroughChar, scheduled) << "the schedule does not move";
    ASSERT_EQ(progress.unresolvedWindows.size(), 1);
    EXPECT_EQ(progress.unresolvedWindows[0].reason, QStringLiteral("request-paused"));
    // The gap begins exactly at the end of the schedule, so the stretch that could not be sent is
    // recorded and none of it counts as done.
    EXPECT_EQ(progress.unresolvedWindows[0].startChar, scheduled);
    EXPECT_EQ(progress.lastOutcome, Progress::Outcome::paused);
    EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::failed);
    EXPECT_EQ(viewModel.insightItems().size(), 2) << "cards already shown stay";
    EXPECT_EQ(loaded(sessionStore()).insights->rollingProgress, progress);
}

TEST_F(RollingInsightsLiveTest, WithoutAnAcknowledgedCloudHostTheServerReceivesNothing)
{
    fake.useCloud(*settings, false);
    startMeeting();
    // Enough text for a window, so one is due and is held back by the missing acknowledgement. To
    // the schedule this looks like a failed request: it pauses with one gap, though nothing
    // reached the server.
    speakUntil(1600);
    EXPECT_EQ(fake.requestCount(), 0);
    EXPECT_TRUE(viewModel.insightItems().isEmpty());
    EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::failed);
    ASSERT_TRUE(probe.cloudRollingProgress());
    ASSERT_EQ(probe.cloudRollingProgress()->unresolvedWindows.size(), 1);
    EXPECT_EQ(probe.cloudRollingProgress()->unresolvedWindows[0].reason, QStringLiteral("request-paused"));
}

} // namespace
} // namespace velmora::test
