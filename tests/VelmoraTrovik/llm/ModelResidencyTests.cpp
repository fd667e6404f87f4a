/*
 * Tests the choice whether a local structuring model should be unloaded, or its warm-up put off,
 * so that speech recognition fits in memory. The first tests cover the pure parts: keep-alive
 * parsing, the decision from plain numbers, and memory figures read from text and from a fake
 * process tree. The relief tests then run the whole sequence against ReliefWorld, whose fields
 * script the daemon, the memory and the lane, and whose counters show which steps ran. The last
 * test sends the same sequence through real HTTP requests to a loopback server.
 */
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include "VelmoraTrovik/llm/MemoryBudgetProbe.h"
#include "VelmoraTrovik/llm/ModelResidencyAdvisor.h"
#include "VelmoraTrovik/llm/StructureModelResidencyRelief.h"

#include "VelmoraBase/net/HttpClient.h"
#include "support/LoopbackHttpServer.h"
#include "support/WaitUntil.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velmora;
using State = StructureModelResidencyState;
using Decision = ModelResidencyDecision;
using velmora::test::SettingsTestStore;

namespace {

// The first factor is unsigned 64-bit, so the product and multiples such as 64 * GiB are computed
// in 64 bits.
constexpr quint64 GiB = 1024ull * 1024 * 1024;

// Creates missing parent folders first, since QFile does not. It has to return void because
// ASSERT_TRUE leaves the function with a plain return.
void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// A missing key gives a default JsonValue, so an absent payload field shows up as a failed
// comparison instead of a null dereference.
JsonValue at(const JsonObject& object, const char* key)
{
    const JsonValue* value = object.find(QString::fromUtf8(key));
    return value ? *value : JsonValue();
}

} // namespace

TEST(ModelResidencyAdvisor, KeepAliveParsing)
{
    // A bare number counts as seconds. Units ignore letter case and surrounding whitespace, and
    // fractions are allowed: "0.5h" is 1800. Negative, empty and unknown forms give nullopt, never
    // 0, so that callers can tell "no usable duration" from a real one.
    const std::pair<const char*, std::optional<double>> cases[] = {
        { "30m", 1800 },
        { " 1H \n", 3600 },
        { "300", 300 },
        { "45s", 45 },
        { "0.5h", 1800 },
        { "", std::nullopt },
        { "-1", std::nullopt },
        { "forever", std::nullopt },
        { "5ms", std::nullopt },
        { "-5m", std::nullopt },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ModelResidencyAdvisor::parseKeepAliveSeconds(QString::fromUtf8(text)), expected) << text;
}

TEST(ModelResidencyAdvisor, DecisionTable)
{
    struct Case {
        const char* name;
        quint64 budget, wired, compressed, peak;
        State state;
        std::optional<quint64> estimate;
        Decision expected;
    };
    // The memory needed is wired + compressed + peak, here 3 + 1 + 2 = 6 GiB: a budget of 6 fits
    // exactly and 5 is short. For a model not yet resident its estimate is added, so 6 + 3 = 9
    // fits in 9 but not in 8. A resident model is released only if it is releasable and its
    // estimate is known and above zero; otherwise the shortage cannot be attributed to it. A zero
    // budget or peak counts as unknown, not as a shortage.
    const Case cases[] = {
        { "no budget", 0, 3 * GiB, GiB, 2 * GiB, State::residentReleasable, 4 * GiB,
            Decision::noActionUnknownInputs },
        { "no peak", 8 * GiB, 3 * GiB, GiB, 0, State::notResident, std::nullopt,
            Decision::noActionUnknownInputs },
        { "releasable fits", 8 * GiB, 3 * GiB, GiB, 2 * GiB, State::residentReleasable, 4 * GiB,
            Decision::noActionFits },
        { "releasable exactly fits", 6 * GiB, 3 * GiB, GiB, 2 * GiB, State::residentReleasable, 4 * GiB,
            Decision::noActionFits },
        { "releasable short", 5 * GiB, 3 * GiB, GiB, 2 * GiB, State::residentReleasable, 4 * GiB,
            Decision::releaseStructureModel },
        { "releasable short, no estimate", 5 * GiB, 3 * GiB, GiB, 2 * GiB, State::residentReleasable,
            std::nullopt, Decision::noActionNotAttributable },
        { "releasable short, zero estimate", 5 * GiB, 3 * GiB, GiB, 2 * GiB, State::residentReleasable, 0,
            Decision::noActionNotAttributable },
        { "not releasable short", 5 * GiB, 3 * GiB, GiB, 2 * GiB, State::residentNotReleasable, 4 * GiB,
            Decision::noActionNotAttributable },
        { "not releasable fits", 8 * GiB, 3 * GiB, GiB, 2 * GiB, State::residentNotReleasable, 4 * GiB,
            Decision::noActionFits },
        { "not resident, would not fit once loaded", 8 * GiB, 3 * GiB, GiB, 2 * GiB, State::notResident,
            3 * GiB, Decision::deferStructureWarmup },
        { "not resident, fits with the model", 9 * GiB, 3 * GiB, GiB, 2 * GiB, State::notResident, 3 * GiB,
            Decision::noActionFits },
        { "not resident, no estimate", 6 * GiB, 3 * GiB, GiB, 2 * GiB, State::notResident, std::nullopt,
            Decision::noActionFits },
    };
    for (const Case& c : cases) {
        // The values are passed by position, and peak comes before compressed here, the reverse of
        // their order in Case. Several of them are quint64, so a swapped pair would still compile.
        EXPECT_EQ(
            ModelResidencyAdvisor::decide({ c.budget, c.wired, c.peak, c.state, c.estimate, c.compressed }),
            c.expected)
            << c.name;
    }
}

TEST(ModelResidencyAdvisor, PeakEstimateCountsOnlyVisibleFilesDirectlyInTheFolder)
{
    QTemporaryDir dir;
    // Two visible files of 1000 and 24 bytes count. The 5000 bytes in the hidden cache folder and
    // the 7000 in the subfolder must not, or a partial or repeated download would inflate the
    // estimate.
    writeFile(dir.filePath("model.safetensors"), QByteArray(1000, 'x'));
    writeFile(dir.filePath("config.json"), QByteArray(24, 'x'));
    writeFile(dir.filePath(".cache/huggingface/download/model.safetensors"), QByteArray(5000, 'x'));
    writeFile(dir.filePath("sub/extra.bin"), QByteArray(7000, 'x'));
    // (1000 + 24) * 1.3 = 1331.2, which ends as 1331 whole bytes.
    EXPECT_EQ(ModelResidencyAdvisor::estimatedPeakResidentBytes(dir.path(), 1.3), quint64(1331));

    QTemporaryDir empty;
    // An empty or missing folder gives nullopt rather than 0, so nobody takes it for a model that
    // needs no memory.
    EXPECT_EQ(ModelResidencyAdvisor::estimatedPeakResidentBytes(empty.path(), 1.3), std::nullopt);
    EXPECT_EQ(ModelResidencyAdvisor::estimatedPeakResidentBytes(dir.filePath("missing"), 1.3), std::nullopt);
}

TEST(MemoryBudgetProbe, ReadsMeminfoWithAndWithoutZswap)
{
    const QByteArray withZswap
        = "MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:   10000000 kB\n"
          "Zswap:             20000 kB\nZswapped:          80000 kB\n";
    // The second figure is memory in use, MemTotal minus MemAvailable: 16000000 - 10000000 =
    // 6000000 kB. MemFree plays no part. The third is the Zswap line, the compressed size, and not
    // Zswapped, the size before compression. All are converted from kB to bytes.
    EXPECT_EQ(MemoryBudgetProbe::parseMeminfo(withZswap),
        (SystemMemoryFigures { 16000000ull * 1024, 6000000ull * 1024, 20000ull * 1024 }));
    const QByteArray plain = "MemTotal: 1000 kB\nMemAvailable: 250 kB\n";
    // Without a Zswap line the compressed part is 0, as on a kernel without it. In use are 1000 -
    // 250 = 750 kB, which is 768000 bytes.
    EXPECT_EQ(MemoryBudgetProbe::parseMeminfo(plain), (SystemMemoryFigures { 1024000, 768000, 0 }));
    // Zswap may be missing, but MemAvailable may not: without it there is no result at all instead
    // of a guess.
    EXPECT_EQ(MemoryBudgetProbe::parseMeminfo("MemTotal: 1000 kB\n"), std::nullopt);
    EXPECT_EQ(MemoryBudgetProbe::parseMeminfo(""), std::nullopt);
}

TEST(MemoryBudgetProbe, SumsTheChildrenOfOllamaProcesses)
{
    QTemporaryDir proc;
    const auto process
        = [&](int pid, int parent, const char* name, const QByteArray& cmdline, const char* memory) {
              // Builds the two files per process that the test needs, in the layout of Linux
              // /proc. The parent's ID in PPid is what ties a runner to its daemon.
              writeFile(proc.filePath(QString::number(pid) + "/status"),
                  QByteArray("Name:\t") + name + "\nPPid:\t" + QByteArray::number(parent) + "\n" + memory);
              writeFile(proc.filePath(QString::number(pid) + "/cmdline"), cmdline);
          };
    // A daemon matched by its name, one matched by its command line only
    // (a renamed thread name), their runners, and unrelated processes.
    process(100, 1, "ollama", QByteArray("/usr/local/bin/ollama\0serve\0", 28), "VmRSS:\t 50000 kB\n");
    // Arguments in cmdline are separated by NUL bytes. The explicit length keeps them, because
    // QByteArray built from a plain C string stops at the first one.
    process(101, 100, "ollama", QByteArray("/usr/local/bin/ollama\0runner\0", 29),
        "VmHWM:\t 3000000 kB\nVmRSS:\t 2000000 kB\n");
    process(200, 1, "serve-thread", QByteArray("/opt/ollama/bin/ollama\0serve\0", 29), "VmRSS:\t 1 kB\n");
    // The high-water mark is lower than the current size here, 100 against 400 kB, so the peak has
    // to be raised to at least the current value.
    process(201, 200, "llama-server", QByteArray("llama-server\0", 13), "VmHWM:\t 100 kB\nVmRSS:\t 400 kB\n");
    process(300, 1, "bash", QByteArray("bash\0", 5), "VmRSS:\t 9 kB\n");
    // The name begins with "ollama", but the parent is bash, so this process must not be counted.
    process(301, 300, "ollama-helper", QByteArray("ollama-helper\0", 14), "VmRSS:\t 9 kB\n");
    const MemoryBudgetProbe probe(proc.path());
    // The runners 101 and 201 count: 2000000 + 400 kB now, and 3000000 + 400 kB at peak, where 400
    // replaces the lower mark of 201. The daemons' own 50000 and 1 kB are left out.
    EXPECT_EQ(probe.localOllamaRunnerFootprint(),
        (RunnerFootprint { (2000000ull + 400) * 1024, (3000000ull + 400) * 1024 }));

    QTemporaryDir none;
    process(100, 1, "bash", "bash", "VmRSS:\t 1 kB\n");
    EXPECT_EQ(MemoryBudgetProbe(none.path()).localOllamaRunnerFootprint(), std::nullopt);
}

namespace {

using ResidentModel = StructureModelResidencyRelief::ResidentModel;

// A daemon whose loaded models the test sets, behind the relief's operations.
struct ReliefWorld {
    // The relief hands the maintenance hold back from the event loop: it
    // reaches this world while it still lives.
    ~ReliefWorld() { QCoreApplication::sendPostedEvents(); }

    // Must stay declared before settings, which is built from it in the next initialiser; members
    // are initialised in declaration order and destroyed in reverse.
    SettingsTestStore store;
    std::unique_ptr<AppSettings> settings = store.makeSettings();
    QDateTime now = QDateTime::currentDateTimeUtc();
    // nullopt stands for a failed query, an empty list for a daemon that answered and has nothing
    // loaded.
    std::optional<QList<ResidentModel>> resident = QList<ResidentModel> {};
    // Once the unload is accepted, api/ps answers with this after `dropAfter` queries.
    std::optional<QList<ResidentModel>> residentAfterUnload = QList<ResidentModel> {};
    int dropAfter = 0;
    bool unloaded = false;
    int psQueries = 0;
    QStringList unloads;
    std::optional<quint64> diskSize = 3 * GiB;
    // In use 3, compressed 1 and the default peak of 2 GiB make 6 against a total of 5, so by
    // default memory is 1 GiB short and a releasable model is released. Tests that want a fit
    // replace this value.
    std::optional<SystemMemoryFigures> memory = SystemMemoryFigures { 5 * GiB, 3 * GiB, GiB };
    // Current size and high-water mark differ from each other and from diskSize, so a test can
    // tell which of 2, 4 and 3 GiB became the estimate.
    std::optional<RunnerFootprint> footprint = RunnerFootprint { 2 * GiB, 4 * GiB };
    bool busy = false;
    std::optional<QDateTime> lastCompletion;
    bool suspended = false;
    std::vector<QUuid> ended;
    const QUuid holdToken = QUuid::createUuid();
    int footprintReads = 0;

    ReliefWorld()
    {
        // These three settings make the relief apply: an action that structures, a model name and
        // a loopback address. Tests for the guards break one at a time.
        settings->setPostDictationActionStorage(QStringLiteral("structureThenPaste"));
        settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:4b"));
        settings->setStructureLocalHTTPBaseURL(QStringLiteral("http://127.0.0.1:11434/v1"));
    }

    // The lambdas capture this world by pointer, so the operations must not outlive it. They read
    // its fields when called, which lets a test change a field between two runs.
    StructureModelResidencyRelief::Operations operations()
    {
        StructureModelResidencyRelief::Operations ops;
        ops.residentModels
            = [this](const QUrl&, Clock::Duration) -> QCoro::Task<std::optional<QList<ResidentModel>>> {
            // The countdown only starts after the unload, since && skips --dropAfter before it.
            // With dropAfter = 2 the next two queries still list the model and the third gets
            // residentAfterUnload; with 0 the first one does.
            ++psQueries;
            // Copies: g++ 12 moves from a member named in co_return.
            std::optional<QList<ResidentModel>> answer
                = unloaded && --dropAfter < 0 ? residentAfterUnload : resident;
            co_return answer;
        };
        ops.modelDiskSize
            = [this](const QUrl&, const QString&, Clock::Duration) -> QCoro::Task<std::optional<quint64>> {
            const std::optional<quint64> answer = diskSize;
            co_return answer;
        };
        ops.unloadModel = [this](const QUrl&, const QString& model, Clock::Duration) -> QCoro::Task<bool> {
            unloads << model;
            unloaded = true;
            co_return true;
        };
        ops.systemMemory = [this] { return memory; };
        ops.runnerFootprint = [this] {
            ++footprintReads;
            return footprint;
        };
        ops.structureLaneBusy = [this] { return busy; };
        ops.lastCompletion
            = [this](const StructurePipeline::StructureRuntimeConfig&) { return lastCompletion; };
        // Refuses the hold while the lane is busy. Otherwise it hands out one known token, which a
        // test can look for in ended.
        ops.beginIdleMaintenance = [this] { return busy ? std::nullopt : std::optional<QUuid>(holdToken); };
        ops.endIdleMaintenance = [this](const QUuid& token) { ended.push_back(token); };
        ops.warmupsSuspendedForLongSession = [this] { return suspended; };
        // This takes the real warm-up hold, not a scripted one.
        ops.beginRecognitionHold = [] { return StructureWarmup::beginRecognitionHold(); };
        ops.clock = &Clock::system();
        return ops;
    }

    // Builds a new relief for each call and blocks until the coroutine has finished, so what
    // carries over between two runs comes from this world and not from an earlier relief.
    std::optional<StructureModelResidencyRelief::Outcome> run(std::optional<quint64> peak = 2 * GiB)
    {
        StructureModelResidencyRelief relief(operations());
        return QCoro::waitFor(relief.prepare(*settings, peak));
    }

    // qwen3:4b loaded by a use a minute ago, expiring `expirySecondsAfterUse`
    // after it; the lane's last completion `completionOffsetSeconds` from that use.
    void residentWithLastUse(qint64 expirySecondsAfterUse, std::optional<qint64> completionOffsetSeconds)
    {
        // The daemon reports an expiry, not a last use, so the use is implied by expiry minus
        // keep-alive. An expiry 1800 s after the use leads back to it; one of 300 s points 1500 s
        // too early.
        const QDateTime use = now.addSecs(-60);
        resident
            = QList<ResidentModel> { { QStringLiteral("qwen3:4b"), use.addSecs(expirySecondsAfterUse) } };
        if (completionOffsetSeconds)
            lastCompletion = use.addSecs(*completionOffsetSeconds);
    }
};

// Makes the world's fields plain names in the test bodies. Tests that loop over cases build their
// own ReliefWorld per case, so that counters and settings start afresh.
struct ReliefFixture : ::testing::Test, ReliefWorld { };

} // namespace

TEST_F(ReliefFixture, DoesNotApplyWithoutStructuringPeakModelOrLoopbackOrDuringALongSession)
{
    const std::function<void(ReliefWorld&)> setups[] = {
        [](ReliefWorld& f) { f.settings->setPostDictationActionStorage(QStringLiteral("pasteRaw")); },
        [](ReliefWorld& f) { f.settings->setStructureLocalHTTPModel(QStringLiteral("  ")); },
        [](ReliefWorld& f) {
            f.settings->setStructureLocalHTTPBaseURL(QStringLiteral("http://192.168.1.2:11434"));
        },
        [](ReliefWorld& f) { f.suspended = true; },
    };
    for (const auto& setup : setups) {
        ReliefWorld f;
        setup(f);
        EXPECT_EQ(f.run(), std::nullopt);
        // The guards come before any request: a remote address or a raw paste must not cost even
        // one query to a daemon.
        EXPECT_EQ(f.psQueries, 0);
    }
    // The fixture's own settings would apply, so the zero or missing peak alone is what stops
    // these two runs.
    EXPECT_EQ(run(0), std::nullopt);
    EXPECT_EQ(run(std::nullopt), std::nullopt);
    EXPECT_EQ(psQueries, 0);
}

TEST_F(ReliefFixture, AFailedResidentQueryOrMemoryReadIsUnknownNeverAnEmptyList)
{
    // Taken for an empty list, the failure would read as "model not resident" and could lead to a
    // decision based on nothing. Instead there are no inputs, no warm-up hold and no unload.
    resident = std::nullopt;
    auto outcome = run();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->decision, Decision::noActionUnknownInputs);
    EXPECT_FALSE(outcome->inputs);
    EXPECT_FALSE(outcome->warmupHold);
    EXPECT_TRUE(unloads.isEmpty());

    resident = QList<ResidentModel> {};
    // Here the query succeeds and the memory reading fails, which must end in the same decision.
    memory = std::nullopt;
    outcome = run();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->decision, Decision::noActionUnknownInputs);
    EXPECT_EQ(at(outcome->payload, "decision"), JsonValue("unknown-inputs"));
}

TEST_F(ReliefFixture, AttributionWindowAroundTheImpliedLastUse)
{
    struct Case {
        const char* name;
        qint64 expiryAfterUse;
        std::optional<qint64> completionOffset;
        bool busy;
        State expected;
    };
    // The model counts as ours to release when the lane's last completion lies close to the
    // implied use: 30 s before it is accepted, 40 s before is not. With an expiry of 300 s the
    // implied use falls 1500 s before the completion, so another client must have set that
    // keep-alive. A busy lane rules out a release even when the times agree.
    const Case cases[] = {
        { "completion 20 s after the implied use", 1800, 20, false, State::residentReleasable },
        { "completion 30 s before", 1800, -30, false, State::residentReleasable },
        { "completion 40 s before", 1800, -40, false, State::residentNotReleasable },
        { "keep-alive of another client", 300, 0, false, State::residentNotReleasable },
        { "no completion recorded", 1800, std::nullopt, false, State::residentNotReleasable },
        { "lane busy", 1800, 0, true, State::residentNotReleasable },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReliefWorld f;
        f.residentWithLastUse(c.expiryAfterUse, c.completionOffset);
        f.busy = c.busy;
        f.memory = SystemMemoryFigures { 64 * GiB, GiB, 0 }; // fits: nothing is unloaded
        const auto outcome = f.run();
        ASSERT_TRUE(outcome && outcome->inputs);
        EXPECT_EQ(outcome->inputs->structureState, c.expected);
        EXPECT_EQ(outcome->decision, Decision::noActionFits);
    }
}

TEST_F(ReliefFixture, NoExpiryOrUnreadableKeepAliveIsNotReleasable)
{
    // Without an expiry no last use can be worked out, so even a completion right now proves
    // nothing. Memory is 1 GiB short, hence not attributable rather than fits, and the warm-up is
    // still held back so that the shortage does not grow.
    resident = QList<ResidentModel> { { QStringLiteral("qwen3:4b"), std::nullopt } };
    lastCompletion = now;
    auto outcome = run();
    ASSERT_TRUE(outcome && outcome->inputs);
    EXPECT_EQ(outcome->inputs->structureState, State::residentNotReleasable);
    EXPECT_EQ(outcome->decision, Decision::noActionNotAttributable);
    EXPECT_TRUE(outcome->warmupHold);
    EXPECT_TRUE(unloads.isEmpty());
}

TEST_F(ReliefFixture, ReleaseIsConfirmedOnceTheDaemonDropsTheModel)
{
    residentWithLastUse(1800, 5);
    dropAfter = 2; // still listed twice after the unload
    const auto outcome = run();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->decision, Decision::releaseStructureModel);
    EXPECT_TRUE(outcome->released);
    EXPECT_TRUE(outcome->warmupHold);
    EXPECT_EQ(unloads, QStringList { "qwen3:4b" });
    // One query finds the model before the decision. Three follow the unload: two that still list
    // it and one that no longer does.
    EXPECT_EQ(psQueries, 1 + 3);
    EXPECT_EQ(footprintReads, 1);
    // The maintenance hold is handed back from the event loop after prepare has returned, so the
    // test has to wait for it. Exactly one return of the same token is expected.
    ASSERT_TRUE(velmora::test::waitUntil([&] { return ended == std::vector<QUuid> { holdToken }; }));

    const JsonObject& p = outcome->payload;
    EXPECT_EQ(at(p, "decision"), JsonValue("release"));
    EXPECT_EQ(at(p, "released"), JsonValue(true));
    EXPECT_EQ(at(p, "warmupBlocked"), JsonValue(true));
    EXPECT_EQ(at(p, "structureState"), JsonValue("residentReleasable"));
    EXPECT_EQ(at(p, "structureEstimateMB"), JsonValue(4096LL)); // the runner's high-water mark
    // The budget reported is the total from systemMemory, 5 GiB = 5120 MB.
    EXPECT_EQ(at(p, "gpuBudgetMB"), JsonValue(5120LL));
    EXPECT_EQ(at(p, "residentModelCount"), JsonValue(1LL));
    EXPECT_EQ(at(p, "runnerNowMB"), JsonValue(2048LL));
    EXPECT_EQ(at(p, "modelDiskMB"), JsonValue(3072LL));
}

TEST_F(ReliefFixture, AFailedQueryAfterTheUnloadDoesNotConfirmIt)
{
    residentWithLastUse(1800, 5);
    // The daemon accepts the unload, but the queries after it fail. A failure is not proof that
    // the model is gone, so polling goes on until it gives up after 15 queries; the decision stays
    // release while released is false.
    residentAfterUnload = std::nullopt;
    const auto outcome = run();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->decision, Decision::releaseStructureModel);
    EXPECT_FALSE(outcome->released);
    EXPECT_EQ(psQueries, 1 + 15);
}

TEST_F(ReliefFixture, TwoResidentModelsTakeNoFootprintAndNotResidentDefers)
{
    residentWithLastUse(1800, 5);
    // The footprint covers all runners together, so with two models loaded it cannot be assigned
    // to one. It is not even read, and the estimate falls back to the 3 GiB on disk.
    resident->append({ QStringLiteral("llama3:latest"), std::nullopt });
    memory = SystemMemoryFigures { 64 * GiB, GiB, 0 };
    auto outcome = run();
    ASSERT_TRUE(outcome && outcome->inputs);
    EXPECT_EQ(footprintReads, 0);
    EXPECT_EQ(outcome->inputs->structureEstimateBytes, 3 * GiB);

    // A longer tag is a different model: qwen3:4b-instruct must not pass for qwen3:4b. Recognition
    // alone needs 3 + 1 + 2 = 6 of 7 GiB and fits, but loading a model of 3 GiB on top would not,
    // so the warm-up is deferred and nothing is unloaded.
    resident = QList<ResidentModel> { { QStringLiteral("qwen3:4b-instruct"), std::nullopt } };
    memory = SystemMemoryFigures { 7 * GiB, 3 * GiB, GiB };
    outcome = run();
    ASSERT_TRUE(outcome && outcome->inputs);
    EXPECT_EQ(outcome->inputs->structureState, State::notResident);
    EXPECT_EQ(outcome->decision, Decision::deferStructureWarmup);
    EXPECT_TRUE(outcome->warmupHold);
    EXPECT_TRUE(unloads.isEmpty());
}

TEST_F(ReliefFixture, ALaneThatTurnsBusyBeforeTheReleaseUnloadsNothing)
{
    residentWithLastUse(1800, 5);
    auto ops = operations();
    // The lane still reports idle, so the model is judged releasable, but the hold is refused at
    // the last step. That refusal must win: the decision falls back to not attributable and no
    // unload is sent, while the warm-up hold stays.
    ops.beginIdleMaintenance = [] { return std::optional<QUuid>(); };
    StructureModelResidencyRelief relief(ops);
    const auto outcome = QCoro::waitFor(relief.prepare(*settings, 2 * GiB));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->decision, Decision::noActionNotAttributable);
    EXPECT_TRUE(outcome->warmupHold);
    EXPECT_TRUE(unloads.isEmpty());
}

TEST(ReliefOverHttp, AReleaseIsConfirmedOnceTheDaemonStopsListingTheModel)
{
    const QDateTime use = QDateTime::currentDateTimeUtc().addSecs(-30);
    // The expiry lies 1800 s after the use, and lastCompletion below returns that same use, so the
    // two agree and the model counts as releasable.
    const QByteArray loaded = QByteArray(R"({"models":[{"name":"qwen3:4b","expires_at":")")
        + use.addSecs(1800).toString(Qt::ISODateWithMs).toUtf8() + R"("}]})";
    // Atomic because the handlers run on the server's thread.
    std::atomic<bool> unloaded = false;
    // After what its handlers read, so that its thread stops first.
    test::LoopbackHttpServer daemon;
    // Lists the model until the POST handler has set the flag, so the release can be confirmed
    // only if the unload request really arrived.
    daemon.setHandler("GET", "/api/ps", [&](const test::RecordedRequest&) {
        return test::ScriptedResponse::json(unloaded ? QByteArray(R"({"models":[]})") : loaded);
    });
    daemon.addResponse("GET", "/api/tags",
        test::ScriptedResponse::json(
            R"({"models":[{"name":"qwen3:4b","model":"qwen3:4b","size":3221225472}]})"));
    daemon.setHandler("POST", "/api/generate", [&](const test::RecordedRequest&) {
        unloaded = true;
        return test::ScriptedResponse::json("{}");
    });

    SettingsTestStore store;
    auto settings = store.makeSettings();
    settings->setPostDictationActionStorage(QStringLiteral("pasteStructured"));
    settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:4b"));
    // The configured address ends in /v1, yet the handlers sit under /api at the root, so the
    // requests reach them only if that suffix is dropped.
    settings->setStructureLocalHTTPBaseURL(daemon.baseUrl().toString() + "/v1");
    HttpClient http { Clock::system() };
    auto ops = StructureModelResidencyRelief::systemOperations(http);
    // In use 3 plus a peak of 2 GiB exceed the total of 4, which forces a release.
    ops.systemMemory = [] { return std::optional(SystemMemoryFigures { 4 * GiB, 3 * GiB, 0 }); };
    // With no footprint, the estimate has to come from the size in /api/tags: 3221225472 bytes are
    // 3 GiB, reported below as 3072 MB.
    ops.runnerFootprint = [] { return std::optional<RunnerFootprint>(); };
    ops.lastCompletion = [&](const StructurePipeline::StructureRuntimeConfig&) { return std::optional(use); };
    ops.beginIdleMaintenance = [] { return std::optional<QUuid>(QUuid::createUuid()); };
    StructureModelResidencyRelief relief(ops);
    const auto outcome = QCoro::waitFor(relief.prepare(*settings, 2 * GiB));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->decision, Decision::releaseStructureModel);
    EXPECT_TRUE(outcome->released);
    EXPECT_EQ(at(outcome->payload, "modelDiskMB"), JsonValue(3072LL));
    const auto posts = daemon.requests();
    const auto unload
        = std::find_if(posts.begin(), posts.end(), [](const auto& r) { return r.method == "POST"; });
    // Has to be an ASSERT, since the next lines dereference the iterator.
    ASSERT_NE(unload, posts.end());
    EXPECT_EQ(unload->path(), "/api/generate");
    // A keep_alive of 0 asks the daemon to unload at once. The default of -1 makes a missing or
    // non-numeric field fail, where a plain toInt() would return 0 and pass.
    EXPECT_EQ(QJsonDocument::fromJson(unload->body).object().value("keep_alive").toInt(-1), 0);
}
