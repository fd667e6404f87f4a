/*
 * Drives the settings view's model actions against real Whisper, Qwen and Ollama managers whose
 * servers, programs and downloads are controlled locally. The fixture owns the managers and lends
 * the view raw pointers to them, so a test sets up files, settings and server scripts first and
 * then builds the view. An action on the view runs through a manager to a loopback server or a
 * fake operation, and the outcome is read back from the view, the settings, the files on disk and
 * the captured log. Checks placed directly after a call cover what the view does synchronously,
 * while waitUntil and settle let the event loop finish the asynchronous rest. The fake runtime
 * install is steered by flags on the fixture, which makes it possible to cancel or overlap
 * preparations at a known point.
 */
#include "FakeOllama.h"
#include "SettingsViewFixture.h"

#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrModelManager.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperService.h"
#include "VelmoraTrovik/llm/OllamaModelCatalog.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/whispermodels/ModelServer.h"

#include "support/FakeExecutable.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <mutex>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::FakeOllama;
using test::Fault;
using test::LogCapture;
using test::RecordedRequest;
using test::ScriptedResponse;
using test::waitUntil;
using Tier = WhisperModelTier;
using Target = SettingsModelRemovalTarget;

// This comes to 262161 bytes, an odd size, so a transfer read in blocks of an even size ends on a
// partial block.
constexpr qsizetype kModelSize = 256 * 1024 + 17;

// The settings view over the real model managers: Whisper models from a
// loopback server, a runtime install the test drives, whisper.cpp looked up
// on a PATH the test controls, a Qwen manager over a fake hub tool and an
// Ollama catalog talking to a loopback daemon.
class ModelActionsTest : public test::SettingsViewFixture {
public:
    // The Qwen manager keeps a pointer to this object through its operations. Members are
    // destroyed in reverse order, so being declared before qwenModels lets it outlive the manager.
    GateFileManager qwenFiles { [] { return AppLanguage::en; } };
    // Builds the managers but no view, which leaves a test free to place files and change settings
    // before calling makeModelView.
    ModelActionsTest() : server(test::modelBytes(kModelSize))
    {
        bin = home.root() + QStringLiteral("/bin");
        QDir().mkpath(bin);
        // The old value has to be read before the next line replaces it, because the destructor
        // restores the process-wide variable from it.
        savedPath = qgetenv("PATH");
        // The test's directory comes first, so a fake program there is found before one of the
        // same name in the system directories.
        qputenv("PATH", (bin + QStringLiteral(":/usr/bin:/bin")).toLocal8Bit());

        whisperModels = test::loopbackWhisperModels(server, home.root() + QStringLiteral("/whisper-models"),
            home.root() + QStringLiteral("/qwen"), 1);
        // The lambda is not a coroutine itself. It returns the task made by install(), whose frame
        // holds the fixture pointer and the token, so nothing suspended depends on the lambda's
        // own captures.
        whisperRuntime = std::make_unique<WhisperRuntimeManager>(&SettingsL10n::currentAppLanguage,
            WhisperRuntimeManager::defaultResolveBinary(),
            [this](WhisperRuntimeManager::ProgressCallback, CancellationToken token) {
                // Counted before the install body runs, so a test that sees installs reach 1 knows
                // the install was requested, not that it has finished.
                ++installs;
                return install(std::move(token));
            });
        qwenModels = std::make_unique<QwenAsrModelManager>(qwenOperations());
        catalog = std::make_unique<OllamaModelCatalog>(catalogOperations());
        // The view must use the same base URL that refreshCatalog passes, so that both talk to the
        // loopback daemon.
        settings->setStructureLocalHTTPBaseURL(ollama.base());
    }

    ~ModelActionsTest() override
    {
        // The view is inherited from the base fixture and would otherwise be destroyed after this
        // class's members, leaving it with pointers to dead managers. Dropping it first and then
        // settling lets pending work run while the managers still exist.
        view.reset();
        settle();
        qputenv("PATH", savedPath);
    }

    // Replaces the view held by the fixture, so a reference returned by an earlier call dangles
    // afterwards. Call it once the catalog and other managers are final, because their raw
    // pointers are taken here.
    SettingsView& makeModelView()
    {
        SettingsViewServices s = services();
        // The lookup runs whenever the view calls this, so programs that an install writes after
        // the view was built can still be found.
        s.resolveWhisperBinary = [] { return WhisperService::resolveWhisperBinary().has_value(); };
        // Ready here means the selected variant's model is in place.
        s.qwenAsrIsReady = [this] {
            return QwenAsrService::firstUsablePath(
                parseQwenAsrModelVariant(settings->qwenAsrModelVariantStorage()))
                .has_value();
        };
        // Ownership stays with the fixture; replacing one of these managers later does not update
        // the view.
        s.models = { whisperModels.get(), whisperRuntime.get(), qwenModels.get(), catalog.get() };
        // Stands in for the modal dialog. It records the alert and finishes without suspending, so
        // the answer is the value confirmAnswer has at the moment of the request.
        s.confirmWindowModal
            = [this](QWidget* anchor, SettingsViewServices::ConfirmationAlert alert) -> QCoro::Task<bool> {
            alerts.push_back({ anchor, alert });
            const bool answer = confirmAnswer;
            co_return answer;
        };
        view = std::make_unique<SettingsView>(*settings, std::move(s), true, std::nullopt, false);
        return *view;
    }

    // whisper-cli and whisper-server as the user installs them.
    void installWhisperPrograms()
    {
        // Both scripts exit successfully and do nothing else, which is enough for a lookup that
        // needs an executable file.
        test::FakeExecutable::write(bin, QStringLiteral("whisper-cli"), QStringLiteral("exit 0\n"));
        test::FakeExecutable::write(bin, QStringLiteral("whisper-server"), QStringLiteral("exit 0\n"));
    }

    // Writes the file directly, bypassing the manager, so the tier then reads as unchecked rather
    // than verified. A failed assertion here leaves just this helper, and the calling test goes
    // on.
    void placeModel(Tier tier)
    {
        ASSERT_TRUE(test::writeBytes(whisperModels->modelPath(tier), server.bytes()));
    }

    // The runtime install: waits for `releaseInstall` (or a cancel, which it
    // answers a little late, like a real transfer), then does what
    // `installOutcome` says.
    enum class InstallOutcome { programs, nothing, failure };
    // The cancelled case is tested after the wait and before the outcome, so a cancel wins even
    // when releaseInstall is set as well.
    QCoro::Task<Result<QString>> install(CancellationToken token)
    {
        // Polling with a suspending sleep keeps the event loop free, so the test can press buttons
        // and flip the flag while the install is pending. A change is noticed after roughly 10 ms.
        while (!releaseInstall && !token.isCancelled())
            (void)co_await sleepFor(Clock::system(), 10ms);
        if (token.isCancelled()) {
            // The delay opens a window in which the view has been cancelled but the install has
            // not ended. Tests use it to check that the view does not wait for the install and
            // ignores its late result.
            co_await sleepFor(Clock::system(), 60ms);
            ++installsEnded;
            co_return std::unexpected(Error(WhisperRuntimeError::cancelled()));
        }
        // Together with the increment in the cancelled branch this counts finished installs of
        // either kind, whereas installs counts started ones.
        ++installsEnded;
        switch (installOutcome) {
        case InstallOutcome::programs:
            installWhisperPrograms();
            co_return bin + QStringLiteral("/whisper-cli");
        // Reports success with a path at which nothing was written, so a caller that trusted the
        // result without looking up the binary would wrongly call the runtime available.
        case InstallOutcome::nothing:
            co_return bin + QStringLiteral("/whisper-cli");
        case InstallOutcome::failure:
            co_return std::unexpected(Error(WhisperRuntimeError::downloadFailed(QStringLiteral("503"))));
        }
        // The cases above all return, so this is reached only for a value outside the enumerators.
        // Without it the coroutine could run off its end without a result.
        co_return std::unexpected(Error::cancelled());
    }

    // Must stay in step with modelsRoot in qwenOperations and with the place QwenAsrService
    // searches. Otherwise a finished download would not make the engine ready.
    QString qwenFolder(QwenAsrModelVariant variant) const
    {
        return home.home() + QStringLiteral("/models/") + directoryName(variant);
    }

    QwenAsrModelManager::Operations qwenOperations()
    {
        QwenAsrModelManager::Operations operations { .interfaceLanguage = &SettingsL10n::currentAppLanguage };
        // These paths need not exist, because the fake downloader ignores the program it is given
        // and launches nothing.
        operations.runtimeResolver = [] {
            return std::optional(QwenAsrModelManager::Tools {
                QStringLiteral("/rt/bin/python"), QStringLiteral("/rt/bin/hf") });
        };
        operations.downloader
            = [this](QString, QStringList arguments, CancellationToken) -> QCoro::Task<Result<void>> {
            // The destination folder is expected as the fourth argument of the hub command, so
            // this index has to follow the order in which the manager builds its arguments.
            const QString folder = arguments.value(3);
            if (qwenDownloadFails)
                co_return std::unexpected(
                    Error(QwenAsrModelDownloadError { QwenAsrModelDownloadError::Kind::incomplete }));
            // One weights file is enough for the folder to count as a usable model. The file
            // object closes when the coroutine's locals are destroyed, before the awaiting manager
            // resumes, so the manager sees complete content.
            QDir().mkpath(folder);
            QFile weights(folder + QStringLiteral("/model.safetensors"));
            if (weights.open(QIODevice::WriteOnly))
                weights.write("weights");
            co_return {};
        };
        // Asks the disk each time instead of remembering the download's result, so models placed
        // or removed by a test are noticed too.
        operations.isModelInstalled = [this](QwenAsrModelVariant variant) {
            return QwenAsrService::isUsableModelDirectory(qwenFolder(variant));
        };
        // An empty optional reports the free space as unknown, which keeps the result independent
        // of the disk the tests run on.
        operations.availableCapacity = [](const QString&) { return std::optional<qint64>(); };
        operations.modelsRoot = home.home() + QStringLiteral("/models");
        operations.clock = &Clock::system();
        operations.files = &qwenFiles;
        return operations;
    }

    OllamaModelCatalog::Operations catalogOperations()
    {
        OllamaModelCatalog::Operations ops { .interfaceLanguage = &SettingsL10n::currentAppLanguage };
        // The daemon is reported as reachable even when a test makes its list fail, so such a
        // failure comes from the list request and not from this probe.
        ops.daemonReachable = [](const std::optional<QString>&) -> QCoro::Task<bool> { co_return true; };
        ops.prepareRuntime = [](const std::optional<QString>&, std::function<void(const QString&)>,
                                 CancellationToken) -> QCoro::Task<std::expected<void, QString>> {
            co_return std::expected<void, QString> {};
        };
        ops.wakeInstalledDaemon = [](const std::optional<QString>&) -> QCoro::Task<bool> { co_return false; };
        ops.resolveCLI = [] { return std::optional<QString>(); };
        // The client is declared before the catalog and therefore outlives it, as the borrowed
        // pointer requires.
        ops.http = &http;
        ops.clock = &Clock::system();
        return ops;
    }

    // Blocks in a nested event loop until the list request has ended, well or badly, so the
    // listing can be inspected on the next line.
    void refreshCatalog() { QCoro::waitFor(catalog->refresh(ollama.base())); }

    // Both values have to be clear, so a preparation that resets one and forgets the other does
    // not count as finished. It reads the current view, so one must have been built.
    bool idle() const { return !view->whisperPreparingTier() && !view->whisperDownloadID(); }

    // The servers and the HTTP client stand before the managers on purpose of lifetime: reverse
    // destruction removes the managers first.
    test::ModelServer server;
    FakeOllama ollama;
    HttpClient http { Clock::system() };
    QString bin;
    QByteArray savedPath;
    std::unique_ptr<WhisperModelManager> whisperModels;
    std::unique_ptr<WhisperRuntimeManager> whisperRuntime;
    std::unique_ptr<QwenAsrModelManager> qwenModels;
    std::unique_ptr<OllamaModelCatalog> catalog;
    int installs = 0;
    int installsEnded = 0;
    // While this is false an install stays pending until it is cancelled, which lets a test act in
    // the middle of one.
    bool releaseInstall = false;
    InstallOutcome installOutcome = InstallOutcome::programs;
    bool qwenDownloadFails = false;
    bool confirmAnswer = true;
    std::vector<std::pair<QWidget*, SettingsViewServices::ConfirmationAlert>> alerts;
};

// ---- Whisper preparation ----

TEST_F(ModelActionsTest, APreparationWithTheProgramsInstalledDownloadsAndVerifiesTheModel)
{
    installWhisperPrograms();
    SettingsView& v = makeModelView();
    v.startModelDownload(Tier::medium);
    // No event loop pass lies between the press and this check, so the state must be set inside
    // the call itself.
    EXPECT_EQ(v.whisperPreparingTier(), Tier::medium);
    ASSERT_TRUE(v.whisperDownloadID());
    // A second press while one runs changes nothing.
    const QUuid first = *v.whisperDownloadID();
    v.startModelDownload(Tier::small);
    EXPECT_EQ(v.whisperDownloadID(), first);

    ASSERT_TRUE(waitUntil([&] { return idle(); }, 20000));
    EXPECT_EQ(installs, 0) << "a usable runtime is not installed again";
    EXPECT_TRUE(v.whisperBinaryAvailable());
    EXPECT_EQ(v.modelActionError(), std::nullopt);
    EXPECT_EQ(whisperModels->installationState(Tier::medium), WhisperModelIntegrity::State::verified);
    EXPECT_EQ(test::readBytes(whisperModels->modelPath(Tier::medium)), server.bytes());
    // The second press was dropped, not queued: its tier is still absent after the first
    // preparation has ended.
    EXPECT_EQ(whisperModels->installationState(Tier::small), WhisperModelIntegrity::State::missing);
}

TEST_F(ModelActionsTest, FailuresShowOneLineAndReturnToIdle)
{
    // Each row fixes the starting programs, the install's result and the server's faults, then
    // states the expected line, runtime availability and model state. An empty message means that
    // no error line may appear.
    struct Case {
        const char* name;
        InstallOutcome outcome;
        bool programsBefore;
        std::vector<Fault> modelFaults;
        std::optional<QString> message;
        bool binaryAvailable;
        WhisperModelIntegrity::State modelState;
    };
    // A model needs no runtime: without one the model still downloads, and
    // the missing runtime is the page's note rather than the action's line.
    const Case cases[] = {
        { "the install leaves no binary", InstallOutcome::nothing, false, {}, std::nullopt, false,
            WhisperModelIntegrity::State::verified },
        { "the install fails", InstallOutcome::failure, false, {}, std::nullopt, false,
            WhisperModelIntegrity::State::verified },
        { "the model is not on the server", InstallOutcome::programs, true, { Fault::notFound },
            WhisperModelDownloadError::of(WhisperModelDownloadError::Kind::missingAtSource)
                .localizedMessage(AppLanguage::en),
            true, WhisperModelIntegrity::State::missing },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Programs and model files survive from one round to the next, so they are removed here. A
        // verified model left by the first row would otherwise hide a failure in the second.
        QFile::remove(bin + QStringLiteral("/whisper-cli"));
        QFile::remove(bin + QStringLiteral("/whisper-server"));
        QFile::remove(whisperModels->modelPath(Tier::small));
        if (c.programsBefore)
            installWhisperPrograms();
        installOutcome = c.outcome;
        // Set before the press, so an install that is needed runs to its outcome without waiting
        // for the test.
        releaseInstall = true;
        server.script(c.modelFaults);
        const qsizetype requestsBefore = server.http().requestCount();
        SettingsView& v = makeModelView();
        v.startModelDownload(Tier::small);
        ASSERT_TRUE(waitUntil([&] { return idle(); }, 20000));
        EXPECT_EQ(v.modelActionError(), c.message);
        EXPECT_EQ(v.whisperBinaryAvailable(), c.binaryAvailable);
        // Shows that the model download was attempted in this round, even in the rows where the
        // runtime install brought no binary.
        EXPECT_GT(server.http().requestCount(), requestsBefore);
        EXPECT_EQ(whisperModels->installationState(Tier::small), c.modelState);
    }
    // The next preparation starts without the old line.
    view->startModelDownload(Tier::small);
    // The last row left an error line behind, and this check directly after the press requires it
    // to be cleared at the start rather than on success.
    EXPECT_EQ(view->modelActionError(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return idle(); }, 20000));
}

TEST_F(ModelActionsTest, CancelDuringTheRuntimeInstallIsQuietAndIdleAtOnce)
{
    SettingsView& v = makeModelView();
    v.startModelDownload(Tier::small);
    ASSERT_TRUE(waitUntil([&] { return installs == 1; }));
    v.cancelWhisperPreparation();
    // The fake install needs at least another 60 ms to end, so being idle here means the view let
    // go without waiting for it.
    EXPECT_TRUE(idle());
    ASSERT_TRUE(waitUntil([&] { return installsEnded == 1; }));
    settle();
    // Gives the late cancelled result time to do harm. It must neither raise an error line nor go
    // on to the model download, hence the zero requests below.
    test::expectNothingWithin(100);
    EXPECT_TRUE(idle());
    EXPECT_EQ(v.modelActionError(), std::nullopt);
    EXPECT_EQ(server.http().requestCount(), 0);
}

// With releaseInstall false, the second install stays pending while the first one's late end
// arrives, which is when stale cleanup could wipe the newer preparation's state.
TEST_F(ModelActionsTest, APreparationStartedAfterACancelKeepsItsStateWhenTheFirstEnds)
{
    SettingsView& v = makeModelView();
    v.startModelDownload(Tier::small);
    ASSERT_TRUE(waitUntil([&] { return installs == 1; }));
    v.cancelWhisperPreparation();
    v.startModelDownload(Tier::medium);
    // The id tells the two preparations apart; the checks below require this same id to survive
    // the end of the first.
    const std::optional<QUuid> second = v.whisperDownloadID();
    ASSERT_TRUE(second);
    // The first install ends (cancelled) and the second one begins.
    ASSERT_TRUE(waitUntil([&] { return installs == 2; }));
    settle();
    test::expectNothingWithin(100);
    EXPECT_EQ(v.whisperPreparingTier(), Tier::medium);
    EXPECT_EQ(v.whisperDownloadID(), second);
    EXPECT_EQ(v.modelActionError(), std::nullopt);

    releaseInstall = true;
    ASSERT_TRUE(waitUntil([&] { return idle(); }, 20000));
    EXPECT_EQ(v.modelActionError(), std::nullopt);
    EXPECT_EQ(whisperModels->installationState(Tier::medium), WhisperModelIntegrity::State::verified);
    EXPECT_EQ(whisperModels->installationState(Tier::small), WhisperModelIntegrity::State::missing);
}

// ---- Qwen download ----

TEST_F(ModelActionsTest, AQwenDownloadRefreshesReadinessAndLeavesFailuresToTheManager)
{
    // Readiness follows the selected variant, so the setting has to name the one being downloaded
    // for the later change to show.
    settings->setDeliveryEngine(DeliveryEngine::qwen3Asr);
    settings->setQwenAsrModelVariantStorage(toString(QwenAsrModelVariant::b06q4));
    SettingsView& v = makeModelView();
    qwenDownloadFails = true;
    v.startQwenModelDownload(QwenAsrModelVariant::b06q4);
    ASSERT_TRUE(waitUntil([&] { return !qwenModels->downloadingVariant(); }));
    settle();
    EXPECT_FALSE(v.qwenAsrReady());
    // A failed Qwen download is recorded by its manager as an interruption of that variant, so the
    // shared action line stays empty.
    EXPECT_EQ(v.modelActionError(), std::nullopt);
    ASSERT_EQ(qwenModels->downloadInterruptions().count(QwenAsrModelVariant::b06q4), 1u);
    EXPECT_EQ(qwenModels->downloadInterruptions().at(QwenAsrModelVariant::b06q4).kind,
        QwenAsrModelManager::DownloadInterruption::Kind::failed);

    qwenDownloadFails = false;
    v.startQwenModelDownload(QwenAsrModelVariant::b06q4);
    // Nothing but the download's end prompts the view here, so the wait succeeds only if the view
    // refreshes its readiness by itself.
    ASSERT_TRUE(waitUntil([&] { return v.qwenAsrReady(); }));
    EXPECT_TRUE(QwenAsrService::firstUsablePath(QwenAsrModelVariant::b06q4));
}

// ---- Removal ----

TEST_F(ModelActionsTest, RemovalAsksFirstWithTheModelsOwnTexts)
{
    placeModel(Tier::small);
    // The first two names belong to one model: asking to remove qwen3:4b must also list
    // qwen3:4b-q8_0, while llama3:latest is unrelated.
    ollama.setInstalled(QStringList { "qwen3:4b", "qwen3:4b-q8_0", "llama3:latest" });
    refreshCatalog();
    SettingsView& v = makeModelView();

    confirmAnswer = false;
    v.requestModelRemoval(Target::whisper(Tier::small));
    settle();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, &v);
    EXPECT_EQ(alerts[0].second.message, "Uninstall this model?");
    EXPECT_EQ(alerts[0].second.informativeText,
        SettingsL10n::uninstallModelPermanentMessage(
            AppLanguage::en, displayName(Tier::small, AppLanguage::en)));
    EXPECT_EQ(alerts[0].second.cancelTitle, "Cancel");
    EXPECT_EQ(alerts[0].second.confirmTitle, "Uninstall");
    // Unchecked means that the file is present but has not been verified, so this state proves it
    // was kept.
    EXPECT_EQ(whisperModels->installationState(Tier::small), WhisperModelIntegrity::State::unchecked)
        << "a cancelled alert removes nothing";

    // The language changes under an existing view, so the alert's texts must be chosen when the
    // removal is requested, not when the view is built.
    settings->setAppLanguageRaw(QStringLiteral("zhTW"));
    v.requestModelRemoval(Target::ollama(QStringLiteral("qwen3:4b")));
    settle();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1].second.message, "卸載這個模型？");
    EXPECT_EQ(alerts[1].second.informativeText,
        SettingsL10n::uninstallOllamaMessage(AppLanguage::zhTW, QStringLiteral("qwen3:4b"),
            catalog->listing().matchedInstalledNames(QStringLiteral("qwen3:4b"))));
    EXPECT_TRUE(alerts[1].second.informativeText.contains(QStringLiteral("qwen3:4b-q8_0")));
    EXPECT_EQ(alerts[1].second.cancelTitle, "取消");
    EXPECT_EQ(alerts[1].second.confirmTitle, "卸載");

    // The Ollama request above was still declined. From here on the same Whisper request is
    // accepted and the file has to go.
    confirmAnswer = true;
    v.requestModelRemoval(Target::whisper(Tier::small));
    ASSERT_TRUE(waitUntil([&] {
        return whisperModels->installationState(Tier::small) == WhisperModelIntegrity::State::missing;
    }));
}

TEST_F(ModelActionsTest, ARemovalKeepsTheSelectionsAndLogsWhatIsMissing)
{
    // The short and long scopes are set separately, and a line is expected for a scope only if its
    // engine is Whisper and its tier is the removed one. In the first row the long scope names
    // medium but uses Qwen, so just the short line appears.
    struct Case {
        const char* name;
        Target target;
        DeliveryEngine shortEngine;
        QString shortTier;
        QString longEngine;
        QString longTier;
        QStringList expectedLines;
    };
    const Case cases[] = {
        { "the short tier", Target::whisper(Tier::small), DeliveryEngine::whisper, "small", "qwen3Asr",
            "medium",
            { "Settings: after whisper uninstall whisper missing small sticky (no auto-reselect)" } },
        { "the long tier", Target::whisper(Tier::medium), DeliveryEngine::apple, "small", "whisper", "medium",
            { "Settings: after whisper uninstall long whisper missing medium sticky (no auto-reselect)" } },
        { "both tiers", Target::whisper(Tier::small), DeliveryEngine::whisper, "small", "whisper", "small",
            { "Settings: after whisper uninstall whisper missing small sticky (no auto-reselect)",
                "Settings: after whisper uninstall long whisper missing small sticky (no auto-reselect)" } },
        { "another tier than the selected one", Target::whisper(Tier::medium), DeliveryEngine::whisper,
            "small", "whisper", "small", {} },
        { "a Qwen model no setting names", Target::qwen(QwenAsrModelVariant::b06q4), DeliveryEngine::whisper,
            "small", "whisper", "small", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A previous round may have removed either tier or the Qwen folder, so everything is put
        // back before the next target is removed.
        placeModel(Tier::small);
        placeModel(Tier::medium);
        QDir().mkpath(qwenFolder(QwenAsrModelVariant::b06q4));
        QFile weights(qwenFolder(QwenAsrModelVariant::b06q4) + QStringLiteral("/model.safetensors"));
        ASSERT_TRUE(weights.open(QIODevice::WriteOnly));
        weights.write("weights");
        weights.close();
        settings->setDeliveryEngine(c.shortEngine);
        settings->setWhisperModelTierStorage(c.shortTier);
        settings->setLongSessionDeliveryEngineStorage(c.longEngine);
        settings->setLongSessionWhisperModelTierStorage(c.longTier);
        // The long scope names the full variant, so removing b06q4 in the last row takes away
        // nothing that a setting refers to.
        settings->setLongSessionQwenModelVariantStorage(toString(QwenAsrModelVariant::full));
        SettingsView& v = makeModelView();
        // Starting the capture after the view exists keeps messages from its construction out of
        // the comparison.
        LogCapture log;
        // Whisper and Qwen removals finish within the call, which is why the results are read
        // without waiting.
        v.uninstallModel(c.target);
        EXPECT_EQ(v.modelActionError(), std::nullopt);
        QStringList lines;
        for (const QString& line : log.messages()) {
            if (line.startsWith(QStringLiteral("Settings: after")))
                lines << line;
        }
        // Comparing whole lists also fixes the order, with the short scope's line before the long
        // one's, and rejects extra lines.
        EXPECT_EQ(lines, c.expectedLines);
        EXPECT_EQ(settings->deliveryEngine(), c.shortEngine);
        EXPECT_EQ(settings->whisperModelTierStorage(), c.shortTier);
        EXPECT_EQ(settings->longSessionWhisperModelTierStorage(), c.longTier);
        // A Qwen target holds a different alternative, so the Whisper check is skipped for it; its
        // folder is checked after the loop.
        if (const auto* tier = std::get_if<Tier>(&c.target.model)) {
            EXPECT_EQ(whisperModels->installationState(*tier), WhisperModelIntegrity::State::missing);
        }
    }
    EXPECT_FALSE(QDir(qwenFolder(QwenAsrModelVariant::b06q4)).exists());
}

TEST_F(ModelActionsTest, ARemovalDuringADownloadFailsAndTouchesNothing)
{
    placeModel(Tier::small);
    installWhisperPrograms();
    settings->setDeliveryEngine(DeliveryEngine::whisper);
    // The slow transfer keeps the medium download active long enough for the removal to be tried
    // during it.
    server.script({ Fault::slow });
    SettingsView& v = makeModelView();
    v.startModelDownload(Tier::medium);
    ASSERT_TRUE(waitUntil([&] { return whisperModels->isDownloading(); }));
    LogCapture log;
    // The refusal applies although the download concerns another tier: small is rejected while
    // medium is in progress.
    v.uninstallModel(Target::whisper(Tier::small));
    EXPECT_EQ(v.modelActionError(), "Uninstall failed");
    EXPECT_EQ(whisperModels->installationState(Tier::small), WhisperModelIntegrity::State::unchecked);
    EXPECT_FALSE(log.contains(QStringLiteral("Settings: after")));
    v.cancelWhisperPreparation();
    // Waiting for the cancelled transfer to stop keeps it from running on into the fixture's
    // teardown.
    ASSERT_TRUE(waitUntil([&] { return !whisperModels->isDownloading(); }));
}

TEST_F(ModelActionsTest, AnOllamaModelBothScopesUseLeavesBothEmptyAfterItsRemoval)
{
    ollama.setInstalled(QStringList { "qwen3.5:4b", "gemma4:e2b" });
    refreshCatalog();
    settings->setStructureLocalHTTPModel(QStringLiteral("qwen3.5:4b"));
    settings->setLongSessionStructureLocalHTTPModel(QStringLiteral("qwen3.5:4b"));
    SettingsView& v = makeModelView();
    LogCapture log;
    v.uninstallModel(Target::ollama(QStringLiteral("qwen3.5:4b")));
    // The removal goes over HTTP, so the cleared setting is awaited rather than read at once.
    ASSERT_TRUE(waitUntil([&] { return settings->longSessionStructureLocalHTTPModel().isEmpty(); }));
    EXPECT_EQ(settings->structureLocalHTTPModel(), QString());
    EXPECT_TRUE(log.contains(QStringLiteral("Settings: cleared missing structure selection short=1 long=1")))
        << log.messages().join('\n').toStdString();
    EXPECT_EQ(v.modelActionError(), std::nullopt);
    // The test does not refresh the catalog after the removal, so the shorter list must come from
    // the removal's own steps.
    EXPECT_EQ(catalog->listing().modelNames, QStringList { "gemma4:e2b" });
}

TEST_F(ModelActionsTest, AFailedOllamaRemovalShowsUninstallFailedAndKeepsTheSelections)
{
    ollama.setInstalled(QStringList { "qwen3.5:4b" });
    ollama.setDeleteFails(true);
    refreshCatalog();
    settings->setStructureLocalHTTPModel(QStringLiteral("qwen3.5:4b"));
    SettingsView& v = makeModelView();
    v.uninstallModel(Target::ollama(QStringLiteral("qwen3.5:4b")));
    ASSERT_TRUE(waitUntil([&] { return v.modelActionError().has_value(); }));
    EXPECT_EQ(v.modelActionError(), "Uninstall failed");
    // The model is still installed after the refused deletion, so its selection remains valid and
    // must not be cleared.
    EXPECT_EQ(settings->structureLocalHTTPModel(), "qwen3.5:4b");
}

// ---- Ollama pull and repair ----

TEST_F(ModelActionsTest, APullClearsTheSelectionBeforehandOnlyWhenTheListConfirmsItMissing)
{
    // The selection is cleared early only if a good list lacks the very model being pulled. The
    // first row also differs in case, so Qwen3.5:4B must be treated as qwen3.5:4b. In the last row
    // the selected model is missing as well, but it is not the one pulled and stays.
    struct Case {
        const char* name;
        std::function<void()> catalogState;
        QString selectionBefore;
        QString selectionAfter;
    };
    const Case cases[] = {
        { "listed without it",
            [&] {
                ollama.setInstalled(QStringList { "gemma4:e2b" });
                refreshCatalog();
            },
            "Qwen3.5:4B", "" },
        { "no list yet", [] {}, "qwen3.5:4b", "qwen3.5:4b" },
        { "the last list failed",
            [&] {
                ollama.setListFails(true);
                refreshCatalog();
                ollama.setListFails(false);
            },
            "qwen3.5:4b", "qwen3.5:4b" },
        { "another model",
            [&] {
                ollama.setInstalled({});
                refreshCatalog();
            },
            "gemma4:e2b", "gemma4:e2b" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new catalog has not read a list yet, which the second row depends on and which stops
        // one row's list from deciding the next.
        catalog = std::make_unique<OllamaModelCatalog>(catalogOperations());
        c.catalogState();
        settings->setStructureLocalHTTPModel(c.selectionBefore);
        settings->setLongSessionStructureLocalHTTPModel(c.selectionBefore);
        ollama.scriptPull(QStringLiteral("qwen3.5:4b"), 50ms);
        SettingsView& v = makeModelView();
        // The padding must be trimmed before the name is compared with the selections; otherwise
        // the first row would not clear them.
        v.startOllamaModelPull(QStringLiteral(" qwen3.5:4b "));
        // Read before the event loop runs again, so this sees the clearing done ahead of the pull
        // and not the repair that follows it.
        EXPECT_EQ(settings->structureLocalHTTPModel(), c.selectionAfter);
        EXPECT_EQ(settings->longSessionStructureLocalHTTPModel(), c.selectionAfter);
        ASSERT_TRUE(waitUntil([&] { return !catalog->pullingModel(); }, 20000));
        settle();
        // Empties the daemon's list so that a model pulled in this round is not reported as
        // installed in the next.
        ollama.setInstalled({});
    }
}

TEST_F(ModelActionsTest, ThePullsClosingStepsRunWhateverItsEnd)
{
    settings->setStructureLocalHTTPModel(QStringLiteral("qwen3.5:4b"));
    SettingsView& v = makeModelView();
    struct Case {
        // The field qwen3:8b is expected to be emptied, while the one with a leading space keeps
        // its text exactly as typed.
        bool listFailedBefore;
        QString field;
        QString fieldAfter;
    };
    // Without a good list, whether none was read yet or the last read
    // failed, and with a pull that fails, the repair only logs.
    for (const Case& c : { Case { false, "qwen3:8b", "" }, Case { true, " qwen3:8b", " qwen3:8b" } }) {
        SCOPED_TRACE(c.field.toStdString());
        if (c.listFailedBefore) {
            ollama.setListFails(true);
            refreshCatalog();
            ASSERT_TRUE(catalog->listing().lastFetchFailed);
        }
        // A fresh capture per round is needed, because the wait below looks for the same line both
        // times and must not be satisfied by the earlier one.
        LogCapture log;
        v.setCustomOllamaModel(c.field);
        v.startOllamaModelPull(c.field);
        // The skip message belongs to the pull's closing steps, so waiting for it also shows that
        // they ran although the pull failed.
        ASSERT_TRUE(waitUntil([&] {
            return log.contains(
                QStringLiteral("Settings: skip structure model reconciliation (catalog fetch failed)"));
        }));
        EXPECT_EQ(v.customOllamaModel(), c.fieldAfter);
        EXPECT_EQ(settings->structureLocalHTTPModel(), "qwen3.5:4b");
        EXPECT_TRUE(catalog->pullError());
    }
    // A name of spaces starts nothing.
    const qsizetype requests = ollama.server.requestCount();
    v.startOllamaModelPull(QStringLiteral("  "));
    settle();
    EXPECT_EQ(ollama.server.requestCount(), requests);
}

TEST_F(ModelActionsTest, AQueuedPullsRepairRunsAtOnce)
{
    ollama.setInstalled(QStringList { "gemma4:e2b" });
    refreshCatalog();
    settings->setLongSessionStructureLocalHTTPModel(QStringLiteral("  my-model  "));
    // The pacing keeps the first pull busy while the second is queued and its repair is observed.
    ollama.scriptPull(QStringLiteral("gemma4:e4b"), 100ms, 20);
    ollama.scriptPull(QStringLiteral("qwen3:8b"), 10ms);
    SettingsView& v = makeModelView();
    v.startOllamaModelPull(QStringLiteral("gemma4:e4b"));
    // The first pull has to be active before the second is started, or the second would not be
    // queued behind it.
    ASSERT_TRUE(waitUntil([&] { return catalog->pullingModel() == QStringLiteral("gemma4:e4b"); }));
    LogCapture log;
    v.setCustomOllamaModel(QStringLiteral("qwen3:8b"));
    v.startOllamaModelPull(QStringLiteral("qwen3:8b"));
    ASSERT_TRUE(waitUntil([&] { return v.customOllamaModel().isEmpty(); }));
    // The field is already empty while qwen3:8b still waits and gemma4:e4b is still being pulled,
    // so the repair did not wait for the queue.
    EXPECT_EQ(catalog->queuedModel(), QStringLiteral("qwen3:8b"));
    EXPECT_EQ(catalog->pullingModel(), QStringLiteral("gemma4:e4b"));
    EXPECT_EQ(settings->longSessionStructureLocalHTTPModel(), QString());
    EXPECT_EQ(settings->structureLocalHTTPModel(), QString());
    // The short selection was empty from the start and counts as nothing to clear, hence short=0.
    // The long one named a model absent from the list.
    EXPECT_TRUE(log.contains(QStringLiteral("Settings: cleared missing structure selection short=0 long=1")));
    // Ends the slow pull here instead of leaving it active during teardown.
    catalog->cancelPull();
}

TEST_F(ModelActionsTest, TheRepairWritesNothingWhenNothingIsMissing)
{
    ollama.setInstalled(QStringList { "qwen3:4b-q4_K_M", "llama3:latest" });
    refreshCatalog();
    SettingsView& v = makeModelView();
    // None of these count as missing: empty selections, qwen3:4b covered by its q4_K_M build, a
    // padded llama3 covered by llama3:latest, and the bare name qwen3 covered by a tagged model.
    for (const auto& [shortModel, longModel] :
        { std::pair<QString, QString> { "", "" }, { "qwen3:4b", " llama3 " }, { "qwen3", "" } }) {
        settings->setStructureLocalHTTPModel(shortModel);
        settings->setLongSessionStructureLocalHTTPModel(longModel);
        LogCapture log;
        v.reassignOllamaSelectionsIfNeeded(std::nullopt);
        EXPECT_EQ(settings->structureLocalHTTPModel(), shortModel);
        // The comparison includes the spaces around llama3, so a match must not lead to the
        // trimmed name being written back.
        EXPECT_EQ(settings->longSessionStructureLocalHTTPModel(), longModel);
        EXPECT_FALSE(log.contains(QStringLiteral("Settings:")));
    }
}

} // namespace
} // namespace velmora
