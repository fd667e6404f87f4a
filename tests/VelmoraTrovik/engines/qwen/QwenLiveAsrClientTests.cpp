// The live client against real helper processes: the real script under
// Debian's python3 with the stub speech package.

#include "QwenLiveStub.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/engines/qwen/QwenLiveAsrClient.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "support/WaitUntil.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace velmora;
using namespace velmora::test;
using Live = QwenLiveAsr::TranscribeResult;
using Kind = QwenLiveAsr::TranscribeResult::Kind;

namespace {

// Gives each test its own folder, stub model and interpreter, and stops the client at the end.
// Tests steer the helper through the model's settings and watch it through the log files it
// writes, by its pid, or by feeding lines to the client with ingest.
class QwenLiveClient : public ::testing::Test {
protected:
    GateFileManager files { [] { return AppLanguage::en; } };
    // Declared before the paths below, whose initialisers use it.
    QTemporaryDir dir;
    QString python = writeStubPython(dir.path());
    // Gains a line for each load a helper begins, failed ones included, so its length counts
    // launches.
    QString loadLog = dir.filePath(QStringLiteral("loads"));
    // Gains a line for the warm-up that is part of loading and one for each later touch.
    QString warmupLog = dir.filePath(QStringLiteral("warmups"));
    QString model;
    std::shared_ptr<QwenLiveAsrClient> client;

    void SetUp() override { setModel({}); }
    // Waits for the helper to exit, so that it is not still using the folder when that is removed.
    void TearDown() override
    {
        if (client) {
            auto stopping = client->shutdownAndWaitForExit(2);
            QCoro::waitFor(std::move(stopping));
        }
    }

    // Adds the same two log paths to each configuration, so counts run on across launches with
    // different settings. The next launch picks the new model up.
    void setModel(QJsonObject config)
    {
        config.insert(QStringLiteral("load_log"), loadLog);
        config.insert(QStringLiteral("warmup_log"), warmupLog);
        model = writeStubModel(dir.path(), config);
    }

    std::shared_ptr<QwenLiveAsrClient> makeClient()
    {
        QwenLiveAsr::Configuration configuration;
        // Copied here, so a test that wants another interpreter must set python before calling
        // this.
        configuration.pythonPathProvider = [python = python] { return std::optional(python); };
        // Read through the fixture at each call, so setModel also works between two launches of
        // one client.
        configuration.modelPathProvider = [this] { return std::optional(model); };
        configuration.retiringProcessExitTimeout = 2;
        client = QwenLiveAsrClient::create(
            configuration, AppFolders(AppFolderRoots::fromSystem()), Clock::system(), files);
        return client;
    }

    // A missing file gives an empty list, so tests can poll for a number of lines before the
    // helper has written any.
    QStringList fileLines(const QString& path) const
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString scenario(const QString& name, const QJsonObject& object)
    {
        return writeScenario(dir.path(), name, object);
    }

    QwenLiveAsr::TranscribeRequest request(const QString& audio)
    {
        QwenLiveAsr::TranscribeRequest r;
        r.audioPath = audio;
        r.streamPartials = true;
        return r;
    }

    // Waits without a deadline for a helper to be ready and gives the id of its process, or
    // nothing if it could not start or load.
    std::optional<QUuid> ready()
    {
        auto readying = client->ensureReady(std::nullopt);
        return QCoro::waitFor(std::move(readying));
    }

    // A request in flight that the helper will not answer by itself soon.
    bool requestInFlight() const
    {
        // With a limit of 0 an idle, ready helper is due for a touch at once, so ready but not due
        // means that a request occupies it.
        return client->readProcessState().ready && !client->needsResidentWeightTouch(0);
    }

    // True also for a child that has exited but was not reaped, so waiting for false covers both
    // steps.
    static bool alive(qint64 pid) { return ::kill(pid_t(pid), 0) == 0; }
};

TEST_F(QwenLiveClient, OverlappingCallersShareOneHelper)
{
    // The delay keeps the helper loading while the second caller arrives.
    setModel({ { "load_delay", 0.5 } });
    makeClient();
    auto first = startTask(client->ensureReady(std::nullopt));
    auto second = startTask(client->ensureReady(std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return first->has_value() && second->has_value(); }));
    ASSERT_TRUE(first->value().has_value());
    EXPECT_EQ(first->value(), second->value());
    // Equal ids alone would not show that no second process was started and dropped; the load
    // count does.
    EXPECT_EQ(fileLines(loadLog).size(), 1);
    EXPECT_TRUE(client->readProcessReady());
    EXPECT_EQ(client->activeProcessID(), first->value());
}

TEST_F(QwenLiveClient, ADeadlineReleasesOnlyItsOwnCaller)
{
    setModel({ { "load_delay", 3 } });
    makeClient();
    // Deadlines are points on the monotonic clock, not durations. This one falls long before the 3
    // s load is over.
    auto hurried = startTask(client->ensureReady(Clock::system().monotonicSeconds() + 0.3));
    auto patient = startTask(client->ensureReady(std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return hurried->has_value(); }));
    EXPECT_EQ(hurried->value(), std::nullopt);
    // The helper must go on loading for the caller that is left, and the single load line at the
    // end shows that it was not restarted.
    EXPECT_FALSE(patient->has_value());
    ASSERT_TRUE(waitUntil([&] { return patient->has_value(); }));
    EXPECT_TRUE(patient->value().has_value());
    EXPECT_EQ(fileLines(loadLog).size(), 1);
}

TEST_F(QwenLiveClient, AHelperExitReleasesEveryWaiterAndTheNextCallLaunchesAgain)
{
    setModel({ { "load_delay", 0.3 }, { "load_error", "no weights" } });
    makeClient();
    auto first = startTask(client->ensureReady(std::nullopt));
    auto second = startTask(client->ensureReady(std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return first->has_value() && second->has_value(); }));
    EXPECT_EQ(first->value(), std::nullopt);
    EXPECT_EQ(second->value(), std::nullopt);
    setModel({});
    EXPECT_TRUE(ready().has_value());
    // One failed load and one good one. A higher count would mean that the client had retried by
    // itself.
    EXPECT_EQ(fileLines(loadLog).size(), 2);
}

TEST_F(QwenLiveClient, TheLastWaitersDeadlineGivesTheLoadingHelperUp)
{
    // No other caller waits here, so once the deadline passes nobody needs the helper, and it is
    // not left to load for 60 s.
    setModel({ { "load_delay", 60 } });
    makeClient();
    auto readying = client->ensureReady(Clock::system().monotonicSeconds() + 0.5);
    EXPECT_EQ(QCoro::waitFor(std::move(readying)), std::nullopt);
    // The helper stops being the active one at once, but counts as retired until its process has
    // exited, hence the wait below.
    EXPECT_EQ(client->activeProcessID(), std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return client->retiredHelperCount() == 0; }));
}

TEST_F(QwenLiveClient, AStoppedHelperIsGoneBeforeTheNextLaunch)
{
    // It ignores SIGTERM, so the next start has to kill it first.
    setModel({ { "load_delay", 60 }, { "ignore_term", true } });
    makeClient();
    auto waiting = startTask(client->ensureReady(std::nullopt));
    // The load line shows that the helper is running, so shutdown meets a live process.
    ASSERT_TRUE(waitUntil([&] { return fileLines(loadLog).size() == 1; }));
    client->shutdown();
    ASSERT_TRUE(waitUntil([&] { return waiting->has_value(); }));
    EXPECT_EQ(waiting->value(), std::nullopt);
    setModel({});
    EXPECT_TRUE(ready().has_value());
    const QStringList loads = fileLines(loadLog);
    ASSERT_EQ(loads.size(), 2);
    // A load line starts with the helper's pid and is marked if another helper was still up, which
    // two models in memory at once would be.
    EXPECT_FALSE(loads[1].contains(QStringLiteral("overlap"))) << loads[1].toStdString();
    EXPECT_FALSE(alive(loads[0].split(' ').first().toLongLong()));
}

TEST_F(QwenLiveClient, TranscribesWithPartialsAndTiming)
{
    // Keeps a copy of every request line the helper is sent.
    const QString requests = dir.filePath(QStringLiteral("requests"));
    // tee copies the helper's input to a file on its way to the real interpreter. This has to come
    // before makeClient, which copies the path.
    python = FakeExecutable::write(dir.path(), QStringLiteral("python-tee"),
        QStringLiteral("tee -a '%1' | PYTHONDONTWRITEBYTECODE=1 PYTHONPATH='%2' /usr/bin/python3 \"$@\"\n")
            .arg(requests, qwenStubPackageDirectory()));
    makeClient();
    // The bytes E5 A5 and BD together make 好 and arrive in separate pieces, so they must be joined
    // before decoding. The part up to <asr_text> names the language and must not show up in the
    // text.
    const QString audio = scenario(QStringLiteral("a.json"),
        chunks({ QJsonArray { "language Chinese<asr_text>", "你", QJsonObject { { "hex", "e5a5" } },
            QJsonObject { { "hex", "bd" } } } }));
    std::vector<QString> partials;
    auto transcribing = client->transcribe(
        request(audio), [&](const RecognitionCandidate& c) { partials.push_back(c.text); }, {});
    const Live result = QCoro::waitFor(std::move(transcribing));
    ASSERT_EQ(result.kind, Kind::text);
    EXPECT_EQ(result.candidate.text, QStringLiteral("你好"));
    EXPECT_TRUE(result.candidate.isFinal);
    EXPECT_FALSE(result.hitTokenLimit);
    ASSERT_FALSE(partials.empty());
    EXPECT_EQ(partials.back(), QStringLiteral("你好"));
    const std::optional<QwenLiveAsr::Timing> timing = client->lastTiming();
    ASSERT_TRUE(timing);
    EXPECT_EQ(timing->outcome, QStringLiteral("text"));
    EXPECT_TRUE(timing->sendMs && timing->waitFinalMs && timing->helperLoadMs && timing->helperGenerateMs);
    EXPECT_GE(timing->totalMs, timing->ensureReadyMs);
    // A limit of 0 forces a touch, which sends the second line. The warm-up done while loading
    // sends none, so exactly two lines are expected.
    auto touching = client->prepareOrTouchResidentWeights(0, {});
    EXPECT_TRUE(QCoro::waitFor(std::move(touching)));
    // tee passes a line on to the helper before it appends it to the copy, so
    // the answer can come first.
    EXPECT_TRUE(waitUntil([&] { return fileLines(requests).size() >= 2; }));
    const QStringList sent = fileLines(requests);
    ASSERT_EQ(sent.size(), 2);
    // Upper case and no braces: QUuid's own toString gives neither by default.
    const QRegularExpression upperUuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QJsonObject line = QJsonDocument::fromJson(sent[0].toUtf8()).object();
    EXPECT_TRUE(upperUuid.match(line.value("request_id").toString()).hasMatch()) << sent[0].toStdString();
    EXPECT_EQ(line.value("audio"), QJsonValue(audio));
    const QString warmupID
        = QJsonDocument::fromJson(sent[1].toUtf8()).object().value("request_id").toString();
    EXPECT_TRUE(warmupID.startsWith(QStringLiteral("warmup-")));
    // Skips the seven characters of "warmup-"; the rest has the same form as a request's id.
    EXPECT_TRUE(upperUuid.match(warmupID.mid(7)).hasMatch()) << warmupID.toStdString();

    // A missing file is refused before anything reaches the helper.
    auto missing = client->transcribe(request(dir.filePath(QStringLiteral("none.json"))), {}, {});
    EXPECT_EQ(QCoro::waitFor(std::move(missing)).kind, Kind::inferenceFailure);
    EXPECT_EQ(client->lastTiming()->outcome, QStringLiteral("inferenceFailure"));
    // An empty sendMs shows that no line was written.
    EXPECT_EQ(client->lastTiming()->sendMs, std::nullopt);
}

// The helper sleeps through the whole test, so the answers come only from the lines given to
// ingest, and each step shows whether such a line was accepted.
TEST_F(QwenLiveClient, LinesAreAttributedToTheirRequestAndProcess)
{
    makeClient();
    const QString busy
        = scenario(QStringLiteral("busy.json"), chunks({ QJsonArray { QJsonObject { { "sleep", 60 } } } }));
    auto first = startTask(client->transcribe(request(busy), {}, {}));
    ASSERT_TRUE(waitUntil([&] { return requestInFlight(); }));
    const QUuid process = *client->activeProcessID();

    client->ingest("{\"ok\": true, \"text\": \"stale\"}\n", QUuid::createUuid()); // a retired helper
    // The right process but another request's id: this too must be dropped. The answer further
    // down carries no id and is taken for the current request.
    client->ingest("{\"ok\": true, \"text\": \"late\", \"request_id\": \"EARLIER\"}\n", process);
    expectNothingWithin(100);
    EXPECT_FALSE(first->has_value());

    // "好" split across two chunks, the line's end in the second.
    const QByteArray line = QStringLiteral("{\"ok\": true, \"text\": \"你好\"}\n").toUtf8();
    // Cuts after E5, the first of the three bytes of 好, so neither piece can be decoded by itself.
    const qsizetype split = line.indexOf("\xe5\xa5") + 1;
    client->ingest(line.left(split), process);
    expectNothingWithin(50);
    EXPECT_FALSE(first->has_value());
    client->ingest(line.mid(split), process);
    ASSERT_TRUE(waitUntil([&] { return first->has_value(); }));
    ASSERT_EQ(first->value().kind, Kind::text);
    EXPECT_EQ(first->value().candidate.text, QStringLiteral("你好"));

    // A partial of one repeated character aborts the request and retires the helper.
    auto second = startTask(client->transcribe(request(busy), {}, {}));
    ASSERT_TRUE(waitUntil([&] { return requestInFlight(); }));
    const qint64 pid = *client->helperPid();
    // The same process id still holds, because the answer to the first request left the helper in
    // service.
    client->ingest(
        QStringLiteral("{\"partial\": \"%1\"}\n").arg(QString(16, QChar(0x554A))).toUtf8(), process);
    ASSERT_TRUE(waitUntil([&] { return second->has_value(); }));
    EXPECT_EQ(second->value().kind, Kind::abnormalOutput);
    // The helper is out of service as soon as the caller has its result, while the process itself
    // may take a moment longer to end.
    EXPECT_FALSE(client->readProcessReady());
    EXPECT_TRUE(waitUntil([&] { return !alive(pid); }));
}

TEST_F(QwenLiveClient, SilenceBeyondTheInactivityLimitRetiresTheHelper)
{
    makeClient();
    // Started beforehand, so that its pid is known before the request below retires it.
    ASSERT_TRUE(ready());
    const qint64 pid = *client->helperPid();
    const QString busy
        = scenario(QStringLiteral("busy.json"), chunks({ QJsonArray { QJsonObject { { "sleep", 60 } } } }));
    QwenLiveAsr::TranscribeRequest r = request(busy);
    // Far less than the 60 s for which the helper stays silent.
    r.timeout = 0.5;
    auto transcribing = client->transcribe(r, {}, {});
    EXPECT_EQ(QCoro::waitFor(std::move(transcribing)).kind, Kind::transportFailure);
    EXPECT_EQ(client->lastTiming()->outcome, QStringLiteral("transportFailure"));
    EXPECT_TRUE(client->lastTiming()->sendMs.has_value());
    EXPECT_TRUE(waitUntil([&] { return !alive(pid); }));

    // A limit of 0 leaves no time at all, so the request fails without being sent. The outcome is
    // the same as above and only the empty sendMs tells the two apart.
    r.timeout = 0;
    auto refused = client->transcribe(r, {}, {});
    EXPECT_EQ(QCoro::waitFor(std::move(refused)).kind, Kind::transportFailure);
    EXPECT_EQ(client->lastTiming()->sendMs, std::nullopt);
}

// Both ways of stopping, cancelling the request and shutting the client down, must give the
// cancelled result and not a transport failure.
TEST_F(QwenLiveClient, CancelledRequestsSayTheyWereCancelled)
{
    makeClient();
    const QString busy
        = scenario(QStringLiteral("busy.json"), chunks({ QJsonArray { QJsonObject { { "sleep", 60 } } } }));
    auto cancelled = startTask(client->transcribe(request(busy), {}, {}));
    ASSERT_TRUE(waitUntil([&] { return requestInFlight(); }));
    const qint64 pid = *client->helperPid();
    client->cancelInFlightRequest();
    ASSERT_TRUE(waitUntil([&] { return cancelled->has_value(); }));
    EXPECT_EQ(cancelled->value(), Live::makeCancelled());
    EXPECT_TRUE(waitUntil([&] { return !alive(pid); })); // its line was written: the helper is retired

    auto shutDown = startTask(client->transcribe(request(busy), {}, {}));
    ASSERT_TRUE(waitUntil([&] { return requestInFlight(); }));
    // Read while a helper is running, because shutdown removes the file and the last check needs
    // its path.
    const QString script = client->scriptPath();
    EXPECT_TRUE(QFileInfo::exists(script));
    client->shutdown();
    ASSERT_TRUE(waitUntil([&] { return shutDown->has_value(); }));
    EXPECT_EQ(shutDown->value(), Live::makeCancelled());
    EXPECT_FALSE(QFileInfo::exists(script));
}

TEST_F(QwenLiveClient, ARequestThatCannotBeWrittenRetiresTheHelper)
{
    makeClient();
    // The stub creates this file to show that it has closed its input.
    const QString closed = dir.filePath(QStringLiteral("closed"));
    const QString closing = scenario(QStringLiteral("closing.json"),
        chunks(
            { QJsonArray { QJsonObject { { "close_stdin", closed } }, QJsonObject { { "sleep", 60 } } } }));
    const QString busy
        = scenario(QStringLiteral("busy.json"), chunks({ QJsonArray { QJsonObject { { "sleep", 60 } } } }));
    // Answers in the helper's place, as it is asleep. An ASSERT that fails in here leaves only the
    // lambda, so the test itself goes on.
    const auto answerInFlight = [&](const std::shared_ptr<std::optional<Live>>& pending) {
        ASSERT_TRUE(waitUntil([&] { return requestInFlight(); }));
        client->ingest("{\"ok\": true, \"text\": \"done\"}\n", *client->activeProcessID());
        ASSERT_TRUE(waitUntil([&] { return pending->has_value(); }));
    };
    // The helper stops reading but stays up; the next line meets a closed pipe.
    auto first = startTask(client->transcribe(request(closing), {}, {}));
    // The first request must not end before the pipe is closed, or the second line might still be
    // read.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(closed); }));
    answerInFlight(first);
    EXPECT_TRUE(client->helperTakesInput()); // nothing has met the closed pipe yet
    // This request is accepted, since the failed write is noticed only afterwards, and the answer
    // fed in lets it finish normally.
    auto second = startTask(client->transcribe(request(busy), {}, {}));
    answerInFlight(second);
    // Writing the second line met the closed pipe; the third is refused.
    ASSERT_TRUE(waitUntil([&] { return !client->helperTakesInput(); }));
    // The helper is still the active one here: a failed write alone does not retire it, the next
    // request does.
    const qint64 pid = *client->helperPid();

    auto third = client->transcribe(request(busy), {}, {});
    EXPECT_EQ(QCoro::waitFor(std::move(third)).kind, Kind::transportFailure);
    EXPECT_FALSE(client->readProcessReady());
    EXPECT_TRUE(waitUntil([&] { return !alive(pid); }));
}

TEST_F(QwenLiveClient, OneTouchServesConcurrentCallersAndTranscriptionWaitsForIt)
{
    setModel({ { "touch_delay", 1.0 } });
    makeClient();
    // Freshly loaded weights are well within a limit of 12, so this reports success without
    // sending a touch. The one warm-up line comes from loading.
    auto preparing = client->prepareOrTouchResidentWeights(12, {});
    EXPECT_TRUE(QCoro::waitFor(std::move(preparing)));
    EXPECT_EQ(fileLines(warmupLog).size(), 1); // just loaded: no touch

    auto first = startTask(client->prepareOrTouchResidentWeights(0, {}));
    auto second = startTask(client->prepareOrTouchResidentWeights(0, {}));
    // The touch has to be under way before the transcription starts, or there would be nothing for
    // it to wait for.
    ASSERT_TRUE(waitUntil([&] { return client->readProcessState().touchingResidentWeights; }));
    const QString audio
        = scenario(QStringLiteral("a.json"), chunks({ QJsonArray { "language English<asr_text>", "hi" } }));
    auto transcribing = startTask(client->transcribe(request(audio), {}, {}));
    ASSERT_TRUE(
        waitUntil([&] { return first->has_value() && second->has_value() && transcribing->has_value(); }));
    EXPECT_TRUE(first->value());
    EXPECT_TRUE(second->value());
    EXPECT_EQ(transcribing->value().kind, Kind::text);
    // One from loading and one touch shared by both callers; a touch for each would make three.
    EXPECT_EQ(fileLines(warmupLog).size(), 2);
    // The touch takes 1000 ms; the lower bound allows for the part that had passed before the
    // transcription was asked for.
    EXPECT_GE(client->lastTiming()->ensureReadyMs, 500); // it waited for the touch
}

TEST_F(QwenLiveClient, ATouchOutlastingTheDeadlineIsCancelledAndTheHelperRetired)
{
    setModel({ { "touch_delay", 30 } });
    makeClient();
    ASSERT_TRUE(ready());
    const qint64 pid = *client->helperPid();
    auto touching = startTask(client->prepareOrTouchResidentWeights(0, {}));
    // The second line is the touch's and is written as it begins, so the helper is now busy for 30
    // s.
    ASSERT_TRUE(waitUntil([&] { return fileLines(warmupLog).size() == 2; }));
    const QString audio = scenario(QStringLiteral("a.json"), chunks({ QJsonArray { "hi" } }));
    QwenLiveAsr::TranscribeRequest r = request(audio);
    // The time spent waiting for the touch counts against the request's own deadline.
    r.deadlineUptime = Clock::system().monotonicSeconds() + 0.5;
    auto transcribing = client->transcribe(r, {}, {});
    EXPECT_EQ(QCoro::waitFor(std::move(transcribing)).kind, Kind::transportFailure);
    ASSERT_TRUE(waitUntil([&] { return touching->has_value(); }));
    // The caller of the touch is told true even though the touch was cut short, so true does not
    // promise that a helper is still ready.
    EXPECT_TRUE(touching->value());
    EXPECT_TRUE(waitUntil([&] { return !alive(pid); }));
}

// Sets up its own configuration because makeClient always supplies an interpreter.
TEST_F(QwenLiveClient, MissingInterpreterStartsNothing)
{
    QwenLiveAsr::Configuration configuration;
    configuration.pythonPathProvider = [] { return std::optional<QString>(); };
    configuration.modelPathProvider = [this] { return std::optional(model); };
    client = QwenLiveAsrClient::create(
        configuration, AppFolders(AppFolderRoots::fromSystem()), Clock::system(), files);
    EXPECT_EQ(ready(), std::nullopt);
    // Without an interpreter the client stops before it writes the helper script, so no file is
    // left behind either.
    EXPECT_FALSE(QFileInfo::exists(client->scriptPath()));
    EXPECT_TRUE(fileLines(loadLog).isEmpty());
}

} // namespace
