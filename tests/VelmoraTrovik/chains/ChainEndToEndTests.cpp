/*
 * Runs the thinking-chain coordinator against scripted model servers on loopback and checks what
 * it sends, what it keeps and how a run ends. script() queues answers, the coordinator fetches
 * them over HTTP, and the tests then read its chains, histories, failures and last errors, or the
 * requests the server recorded. A topic run screens short dictations first if it has any to
 * screen, then asks for nodes, then for links; with no nodes there is no link request. Scripted
 * answers must follow that order. Dialect, settings, short entries and the answer queue are shared
 * fixture state, so a test sets them before the make() or run that depends on them.
 */
#include "ChainCoordinatorFixture.h"

#include "VelmoraTrovik/llm/LocalStructureInferenceCoordinator.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"

#include "VelmoraBase/net/HttpClient.h"

#include "VelmoraTrovik/llm/ProviderTestSupport.h"
#include "support/FakeModelServer.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScopedTestHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <deque>
#include <mutex>

namespace velmora {
namespace {

using namespace chaintest;
using namespace test;
using Key = MuseumL10n::Key;

// The key under which the tests find the chain, failure and last error of a run over topic().
// History runs use a key from historyKey() instead.
const QString kKey = QStringLiteral("topic:k1");

// The text sits directly under "message" here, whereas compatAnswer() nests it in the first
// element of "choices". The envelope therefore has to match the endpoint kind in the settings.
QByteArray ollamaAnswer(const QString& content)
{
    const QJsonObject message { { "role", "assistant" }, { "content", content } };
    return QJsonDocument(QJsonObject { { "message", message }, { "done", true }, { "done_reason", "stop" },
                             { "eval_count", 3 } })
        .toJson(QJsonDocument::Compact);
}

QByteArray compatAnswer(const QString& content)
{
    const QJsonObject message { { "role", "assistant" }, { "content", content } };
    const QJsonObject choice { { "index", 0 }, { "message", message }, { "finish_reason", "stop" } };
    return QJsonDocument(QJsonObject { { "choices", QJsonArray { choice } } }).toJson(QJsonDocument::Compact);
}

// The real pipeline against a local model server on loopback, in a
// temporary home.
class ChainEndToEndTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so the server can already give its URL.
    // useDialect() comes last because it writes through settings, which must exist by then.
    ChainEndToEndTest()
    {
        settings = store.makeSettings();
        settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
        settings->setStructureLocalHTTPBaseURL(server.url(QStringLiteral("/v1")).toString());
        settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:8b"));
        useDialect(StructureLocalEndpointKind::openaiCompat);
    }

    // Changes the fixture's own field and the stored setting together. route() and answer() read
    // the field while the coordinator is given the settings; if only one changed, requests would
    // go to a path with no script or get the wrong envelope.
    void useDialect(StructureLocalEndpointKind kind)
    {
        dialect = kind;
        settings->setStructureLocalEndpointKindStorage(toString(kind));
    }

    // The base URL in the settings keeps its /v1 for both kinds, yet the Ollama path lies outside
    // it. The first test compares the path that was really requested with this value.
    QString route() const
    {
        return dialect == StructureLocalEndpointKind::ollama ? QStringLiteral("/api/chat")
                                                             : QStringLiteral("/v1/chat/completions");
    }

    // Picks the envelope at the moment of the call, so useDialect() has to come before the answers
    // are built.
    ScriptedResponse answer(const QString& content) const
    {
        return ScriptedResponse::json(
            dialect == StructureLocalEndpointKind::ollama ? ollamaAnswer(content) : compatAnswer(content));
    }

    // The next answers of the model route, one per request, in order.
    void script(const QList<ScriptedResponse>& responses)
    {
        // Answers are added behind those still waiting, so anything a run leaves unread is served
        // to the next one. The handler takes the same lock and cannot see half a batch.
        std::lock_guard guard(queue->lock);
        for (const ScriptedResponse& response : responses)
            queue->responses.push_back(response);
        // The handler holds its own reference to the queue, so the queue lives as long as the
        // handler does. It is bound to the route of the current dialect, which is why a change of
        // dialect needs another script() call.
        server.setHandler("POST", route(), [queue = queue](const RecordedRequest&) {
            std::lock_guard guard(queue->lock);
            // A request beyond the script gets a 500 at once, so an unexpected extra call shows up
            // as an error and not as a hang.
            if (queue->responses.empty())
                return ScriptedResponse::text("no answer scripted", 500);
            ScriptedResponse next = queue->responses.front();
            queue->responses.pop_front();
            return next;
        });
    }

    struct Queue {
        std::mutex lock;
        std::deque<ScriptedResponse> responses;
    };
    std::shared_ptr<Queue> queue = std::make_shared<Queue>();

    // Each call uses the same archive path under the temporary home, so a coordinator made later
    // can load what an earlier one saved. shortEntries is read during this call; changing it
    // afterwards needs a new coordinator.
    std::unique_ptr<MuseumThinkingChainCoordinator> make()
    {
        MuseumThinkingChainCoordinator::Dependencies dependencies;
        dependencies.archivePath
            = home.dataHome() + QStringLiteral("/Velmora/DiziRedizo/thinking-chains-v1.json");
        dependencies.defaults = store.defaults.get();
        dependencies.clock = &clock;
        dependencies.tagger = &tagger;
        dependencies.timeZone = QTimeZone::utc();
        dependencies.injectedShortEntries = shortEntries;
        // The choice between cloud and local is made when a pipeline is requested, not when make()
        // runs. The lambda states no return type, so both branches must return exactly the same
        // one.
        dependencies.makePipeline = [this] {
            if (cloudServer)
                return cloudServer->makePipeline();
            StructurePipeline::Dependencies pipeline { .interfaceLanguage = [] { return AppLanguage::en; } };
            // These are plain pointers into the fixture. The tests keep their coordinators in
            // local variables, which are gone before the fixture's members are destroyed.
            pipeline.inferenceCoordinator = &lane;
            pipeline.session = &session;
            pipeline.runtime = runtime.operations();
            pipeline.clock = &Clock::system();
            return std::make_shared<StructurePipeline>(std::move(pipeline));
        };
        return std::make_unique<MuseumThinkingChainCoordinator>(std::move(dependencies));
    }

    // Waits for both signs of activity to clear, the visible running state and the task itself, so
    // results are not read while either is still there.
    bool waitIdle(MuseumThinkingChainCoordinator& coordinator)
    {
        return waitUntil([&] { return !coordinator.running().contains(kKey) && !coordinator.hasTask(kKey); });
    }

    // The index counts the requests the server has received since the fixture was built, not since
    // the last run. The last message is the one whose text the tests look at.
    QString prompt(qsizetype index) const
    {
        const QJsonArray messages
            = QJsonDocument::fromJson(server.requests().at(index).body).object().value("messages").toArray();
        return messages.last().toObject().value("content").toString();
    }

    ScopedTestHome home;
    LoopbackHttpServer server;
    // When set, the chains talk to this server through its https-named
    // cloud host instead of the local one.
    std::unique_ptr<FakeModelServer> cloudServer;
    HttpClient session { Clock::system() };
    LocalHeavyTaskScheduler scheduler { Clock::system() };
    // Takes the scheduler by reference, so it must be declared after it: members are built in this
    // order and destroyed in reverse.
    LocalStructureInferenceCoordinator lane { scheduler, Clock::system(), [] { return AppLanguage::en; } };
    FakeRuntime runtime;
    SettingsTestStore store;
    std::unique_ptr<AppSettings> settings;
    FakeClock clock;
    ScriptedWordTagger tagger { {} };
    QList<MuseumShortEntry> shortEntries;
    StructureLocalEndpointKind dialect = StructureLocalEndpointKind::openaiCompat;
    const MuseumThinkingChainCoordinator::IsLive notLive = [] { return false; };
};

// Covers both endpoint kinds, a full run with untidy answers and a reload from disk. The second
// pass starts with the first pass's chain in the archive and must still make its own two requests.
TEST_F(ChainEndToEndTest, ATopicChainIsSavedAndReloaded)
{
    for (StructureLocalEndpointKind kind :
        { StructureLocalEndpointKind::openaiCompat, StructureLocalEndpointKind::ollama }) {
        useDialect(kind);
        // The first answer wraps its JSON in prose and a code fence and puts a label into the
        // summary. The second cites an unknown M99 and links to a stage 9 that does not exist;
        // both are dropped without failing the run.
        script({ answer(QStringLiteral("好的。\n```json\n{\"nodes\":[{\"kind\":\"problem\",\"summary\":\"[M1]"
                                       " 命中率低\",\"ids\":[\"M1\"]}]}\n```")),
            answer(QStringLiteral(
                R"({"stages":[{"kind":"problem","summary":"命中率低","ids":["M1"]},)"
                R"({"kind":"resolution","summary":"改为分层","ids":["M2","M99"]}],)"
                R"("edges":[{"from":2,"to":1,"type":"answers"},{"from":1,"to":9,"type":"leads_to"}],)"
                R"("conflicts":[{"a":"M2","b":"M1","type":"changed","note":"M2 认为要分层，M1 只查命中率"}]})")) });
        auto coordinator = make();
        // The server's count runs on across the loop: this is 0 in the first pass and 2 in the
        // second, so checks are made relative to it.
        const qsizetype before = server.requestCount();
        coordinator->runTopicChain(
            topic(), cards({ "先查缓存命中率", "改用分层缓存" }), std::nullopt, *settings, notLive);
        ASSERT_TRUE(waitIdle(*coordinator)) << toString(kind).toStdString();
        ASSERT_EQ(server.requestCount(), before + 2);
        EXPECT_EQ(server.requests().at(before).path(), route());
        // The streamed text is evaluated only if the expectation fails, so a passing run does not
        // read begin() of an empty map.
        EXPECT_TRUE(coordinator->failures().empty())
            << coordinator->lastErrors().begin()->second.toStdString();
        ASSERT_TRUE(coordinator->chains().contains(kKey));
        const MuseumThinkingChainResult chain = coordinator->chains().at(kKey);
        ASSERT_EQ(chain.stages.size(), 2);
        EXPECT_EQ(chain.stages[1].materialIDs, QStringList { "M2" });
        // The model numbers stages from 1 and wrote 2 answers 1. The stored edge counts from 0 and
        // puts the earlier stage first, giving 0 and 1. The edge from 1 to 9 is gone.
        EXPECT_EQ(chain.edges, (QList<MuseumChainEdge> { { 0, 1, MuseumChainEdge::Kind::answers } }));
        ASSERT_EQ(chain.conflicts.size(), 1);
        // Labels such as M2 mean nothing to a reader, so the note has them replaced by wording for
        // the later and the earlier view.
        EXPECT_EQ(chain.conflicts[0].note, u"后来观点认为要分层，早期观点只查命中率");
        // The save has to finish before the coordinator is dropped; the next make() then has only
        // the file to read the chain from.
        coordinator->waitForSaves();
        coordinator.reset();
        EXPECT_EQ(make()->chains().at(kKey), chain);
    }
}

// A run replaces the stored chain only when its link step succeeds. Each failing case gets a valid
// node answer first, so the failure falls in the second step, after part of the work is done.
TEST_F(ChainEndToEndTest, HostileAnswersNeverReplaceTheSavedChain)
{
    const QString nodes
        = QStringLiteral(R"({"nodes":[{"kind":"problem","summary":"命中率低","ids":["M1"]}]})");
    script({ answer(nodes),
        answer(QStringLiteral(R"({"stages":[{"kind":"problem","summary":"命中率低","ids":["M1"]}]})")) });
    auto coordinator = make();
    coordinator->runTopicChain(topic(), cards({ "先查缓存命中率" }), std::nullopt, *settings, notLive);
    ASSERT_TRUE(waitIdle(*coordinator));
    const MuseumThinkingChainResult saved = coordinator->chains().at(kKey);

    struct Case {
        const char* name;
        ScriptedResponse link;
        QString detail;
    };
    // Built with compatAnswer() to have the raw bytes at hand, which fits because this test keeps
    // the fixture's default dialect. Its summary differs from the saved one, so a half body
    // accepted by mistake would show up as a changed chain.
    const QByteArray whole
        = compatAnswer(QStringLiteral(R"({"stages":[{"kind":"problem","summary":"新的","ids":["M1"]}]})"));
    // The detail is compared as a prefix. Broken JSON is reported by the parser as
    // invalidResponse, while a connection closed halfway through the body surfaces as a
    // StructureError whose exact kind is left open.
    const Case cases[] = {
        { "broken JSON", answer(QStringLiteral(R"({"stages":[{"kind":"problem","summary":"新)")),
            QStringLiteral("link(1 nodes): invalidResponse") },
        { "cut mid-body", ScriptedResponse::json(whole).closingAfterBodyBytes(whole.size() / 2),
            QStringLiteral("link(1 nodes): StructureError.") },
    };
    for (const Case& c : cases) {
        script({ answer(nodes), c.link });
        coordinator->runTopicChain(topic(), cards({ "先查缓存命中率" }), std::nullopt, *settings, notLive);
        ASSERT_TRUE(waitIdle(*coordinator)) << c.name;
        EXPECT_EQ(coordinator->chains().at(kKey), saved) << c.name;
        EXPECT_EQ(coordinator->failures().at(kKey), (MuseumMessage { Key::chainFailed, {} })) << c.name;
        EXPECT_TRUE(coordinator->lastErrors().at(kKey).startsWith(c.detail))
            << c.name << ": " << coordinator->lastErrors().at(kKey).toStdString();
    }

    // Invented references are dropped; an answer in English for Chinese
    // materials is kept as written.
    script({ answer(nodes),
        answer(QStringLiteral(
            R"(Sure! {"stages":[{"kind":"problem","summary":"The hit rate is low","ids":["M1","M99"]},)"
            R"({"kind":"pivot","summary":"Nothing to cite","ids":["M99"]}],)"
            R"("edges":[{"from":1,"to":3,"type":"leads_to"}],"conflicts":[{"a":"M1","b":"M99","type":"conflict","note":"x"}]})")) });
    coordinator->runTopicChain(topic(), cards({ "先查缓存命中率" }), std::nullopt, *settings, notLive);
    ASSERT_TRUE(waitIdle(*coordinator));
    const MuseumThinkingChainResult english = coordinator->chains().at(kKey);
    ASSERT_EQ(english.stages.size(), 1);
    EXPECT_EQ(english.stages[0].summary, u"The hit rate is low");
    EXPECT_EQ(english.stages[0].materialIDs, QStringList { "M1" });
    EXPECT_TRUE(english.conflicts.isEmpty());
    // An engaged but empty list differs from an unset one: the answer did give edges, and none
    // survived.
    ASSERT_TRUE(english.edges);
    EXPECT_TRUE(english.edges->isEmpty());
    // The same coordinator recorded a failure for this key in the cases above, so a successful run
    // has to clear it.
    EXPECT_FALSE(coordinator->failures().contains(kKey));
}

TEST_F(ChainEndToEndTest, ACancelMidRequestEndsTheRunAtOnce)
{
    script({ answer(QStringLiteral(R"({"nodes":[]})")).withDelayBeforeHeaders(std::chrono::minutes(2)) });
    auto coordinator = make();
    coordinator->runTopicChain(topic(), cards({ "先查缓存命中率" }), std::nullopt, *settings, notLive);
    // Cancelling only after the server has seen the request makes sure that the run is waiting on
    // the network and not still being prepared.
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(20)));
    coordinator->cancelRun(kKey);
    // Well before the answer would come.
    ASSERT_TRUE(waitUntil(
        [&] { return !coordinator->running().contains(kKey) && !coordinator->hasTask(kKey); }, 20000));
    // A cancelled run is not a failed one: it leaves no message, no error detail and no chain.
    EXPECT_TRUE(coordinator->failures().empty());
    EXPECT_TRUE(coordinator->lastErrors().empty());
    EXPECT_FALSE(coordinator->chains().contains(kKey));
}

TEST_F(ChainEndToEndTest, CloudRunsLeaveOnlyThroughTheAcknowledgedHost)
{
    settings->setStructureProviderStorage(QStringLiteral("cloud"));
    settings->setStructureCloudBaseURL(server.url(QStringLiteral("/v1")).toString());
    settings->setStructureCloudModel(QStringLiteral("cloud-model"));
    settings->setCloudPrivacyAcknowledged(false);
    shortEntries = { { QStringLiteral("short:a"), may(3),
        QStringLiteral("我觉得缓存应该按热度分层存放，冷数据放到磁盘上，热数据一直留在内存里"), {} } };
    // An answer stands ready, so a request that slipped through would be served and counted rather
    // than fail for lack of a script.
    script({ answer(QStringLiteral(R"({"nodes":[]})")) });
    // Short dictations are screened for a cloud model only when allowed;
    // allowed or not, nothing passes the unacknowledged host.
    for (const bool allowed : { false, true }) {
        ASSERT_TRUE(store.defaults->set(QStringLiteral("museumChainAllowsCloudShortRecordings"), allowed));
        auto coordinator = make();
        EXPECT_TRUE(coordinator->runtime(*settings).usesCloud);
        // Remembers whether the screening stage was ever shown. The stage may be over before
        // waitIdle() returns, so it has to be caught from the signal; the key can also be missing
        // from the map when the signal fires.
        bool screened = false;
        QObject::connect(
            coordinator.get(), &MuseumThinkingChainCoordinator::runningChanged, coordinator.get(), [&] {
                const auto found = coordinator->running().find(kKey);
                screened = screened
                    || (found != coordinator->running().end() && found->second.key == Key::chainStageShort);
            });
        coordinator->runTopicChain(topic(), cards({ "先查缓存命中率" }), std::nullopt, *settings, notLive);
        ASSERT_TRUE(waitIdle(*coordinator));
        EXPECT_EQ(screened, allowed);
        // The count covers both passes, since they share the server. The run is still reported as
        // failed, at batch 1 of 1 of the node step.
        EXPECT_EQ(server.requestCount(), 0);
        EXPECT_EQ(coordinator->failures().at(kKey), (MuseumMessage { Key::chainFailed, {} }));
        EXPECT_TRUE(coordinator->lastErrors().at(kKey).startsWith(u"nodes 1/1: StructureError."));
    }
}

TEST_F(ChainEndToEndTest, AnAcknowledgedCloudHostSeesShortDictationsOnlyWhenTheyAreAllowed)
{
    const QString shortText
        = QStringLiteral("我觉得缓存应该按热度分层存放，冷数据放到磁盘上，热数据一直留在内存里");
    shortEntries = { { QStringLiteral("short:a"), may(3), shortText, {} } };
    for (const bool allowed : { false, true }) {
        SCOPED_TRACE(allowed ? "allowed" : "not allowed");
        // A new server for each pass keeps requests() free of what the other pass sent.
        cloudServer = std::make_unique<FakeModelServer>();
        cloudServer->answerAlways(ModelAnswer::reply(QStringLiteral(R"({"nodes":[]})")));
        settings->setStructureProviderStorage(QStringLiteral("cloud"));
        settings->setStructureCloudBaseURL(cloudServer->cloudURL().toString());
        settings->setStructureCloudModel(QStringLiteral("cloud-model"));
        (void)settings->setStructureCloudAPIKeyStorage(QStringLiteral("Zq1LhN8hKh2Pa8JnJy9o"));
        settings->setCloudPrivacyAcknowledged(true);
        settings->setCloudPrivacyAcknowledgedHost(QStringLiteral("127.0.0.1"));
        ASSERT_TRUE(store.defaults->set(QStringLiteral("museumChainAllowsCloudShortRecordings"), allowed));
        auto coordinator = make();
        ASSERT_TRUE(coordinator->runtime(*settings).usesCloud);
        coordinator->runTopicChain(topic(), cards({ "先查缓存命中率" }), std::nullopt, *settings, notLive);
        ASSERT_TRUE(waitIdle(*coordinator));

        const std::vector<ModelRequest> requests = cloudServer->requests();
        // Without this, the pass that does not allow dictations would succeed even if nothing had
        // been sent at all.
        ASSERT_FALSE(requests.empty());
        bool carriesShortText = false;
        for (const ModelRequest& request : requests) {
            EXPECT_EQ(request.lane, ModelRequest::Lane::cloud);
            const QString body
                = QString::fromUtf8(QJsonDocument(request.body).toJson(QJsonDocument::Compact));
            // Looks for the opening characters only, so the text is found even if its end were
            // cut. Qt writes non-ASCII characters into JSON unescaped, which lets a plain search
            // work.
            carriesShortText = carriesShortText || body.contains(shortText.left(12));
        }
        EXPECT_EQ(carriesShortText, allowed);
        cloudServer.reset();
    }
}

TEST_F(ChainEndToEndTest, HistoryAndScreeningAnswersAreCheckedItemByItem)
{
    // A history answer naming a material without verbatim evidence finds nothing.
    MuseumSource own;
    own.id = QStringLiteral("own");
    own.date = may(9);
    MuseumReadingInsight seed;
    seed.point = QStringLiteral("缓存要分层");
    seed.quotes = { seed.point };
    own.readingInsights = { seed };
    MuseumSource other;
    other.id = QStringLiteral("other");
    other.date = may(2);
    MuseumReadingInsight unquoted;
    unquoted.point = QStringLiteral("缓存不必分层");
    other.readingInsights = { unquoted };
    MuseumKeyword keyword;
    keyword.id = QStringLiteral("k1");
    keyword.name = QStringLiteral("缓存");
    script({ answer(QStringLiteral(
        R"({"findings":[{"id":"M1","type":"changed","note":"NOW 认为要分层，M1 认为不必"}]})")) });
    auto coordinator = make();
    // The key is derived from the seed and its record, so waitIdle(), which watches kKey, does not
    // fit here.
    const QString historyKey = MuseumThinkingChainCoordinator::historyKey(seed, own);
    coordinator->runHistory(seed, own, { own, other }, { keyword }, *settings, notLive);
    ASSERT_TRUE(waitUntil([&] { return !coordinator->hasTask(historyKey); }));
    ASSERT_EQ(server.requestCount(), 1);
    // M1 is the other record, dated 2 May; the seed's own record is not listed first.
    EXPECT_TRUE(prompt(0).contains(u"[HISTORY]\n[M1] 2025-05-02 | "));
    ASSERT_TRUE(coordinator->histories().contains(historyKey));
    EXPECT_TRUE(coordinator->histories().at(historyKey).findings.isEmpty());
    // The compared material still counts although its finding was refused, and the history is
    // stored with an empty list.
    EXPECT_EQ(coordinator->histories().at(historyKey).comparedCount, 1);

    // A screening batch of broken JSON leaves its entries pending: the next
    // run asks again.
    shortEntries = { { QStringLiteral("short:a"), may(3),
        QStringLiteral("我觉得缓存应该按热度分层存放，冷数据放到磁盘上，热数据一直留在内存里"), {} } };
    coordinator = make();
    // Each of the two runs uses a screening answer and a node answer. With the history request
    // that makes 1 + 2 × 2 = 5, so the screening prompts are requests 1 and 3.
    script({ answer(QStringLiteral(R"({"items":[{"id":"S1","keep":tr)")),
        answer(QStringLiteral(R"({"nodes":[]})")),
        answer(QStringLiteral(R"({"items":[{"id":"S1","keep":true,"point":"冷热分层"}]})")),
        answer(QStringLiteral(R"({"nodes":[]})")) });
    for (int run = 0; run < 2; ++run) {
        coordinator->runTopicChain(topic(), cards({ "先查缓存命中率" }), std::nullopt, *settings, notLive);
        ASSERT_TRUE(waitIdle(*coordinator));
    }
    ASSERT_EQ(server.requestCount(), 5);
    EXPECT_TRUE(prompt(1).contains(u"[ENTRIES]\n[S1] 我觉得缓存"));
    EXPECT_TRUE(prompt(3).contains(u"[ENTRIES]\n[S1] 我觉得缓存"));
    const MuseumThinkingChainResult& chain = coordinator->chains().at(kKey);
    ASSERT_EQ(chain.materials.size(), 2);
    // The point returned by the screening becomes the material's text, not the dictation itself.
    // The broken batch of the first run is not reported as a failure.
    EXPECT_EQ(chain.materials[1].text, u"冷热分层");
    EXPECT_TRUE(coordinator->failures().empty());
}

} // namespace
} // namespace velmora
