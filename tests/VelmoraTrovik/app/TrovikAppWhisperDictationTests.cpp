#include "VelmoraTrovik/app/AppServices.h"
#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/app/VelmoraAppDelegate.h"
#include "VelmoraTrovik/app/WindowRouter.h"
#include "VelmoraTrovik/audio/CapturePipeline.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "VelmoraTrovik/dictation/ShortDictationController.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"
#include "VelmoraTrovik/llm/StructureModeCatalog.h"
#include "VelmoraTrovik/longsession/LongSessionCoordinator.h"
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordPresentation.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "VelmoraTrovik/settingsui/SettingsView.h"
#include "VelmoraTrovik/workbench/LongSessionWorkbenchView.h"

#include "VelmoraTrovik/app/StandInAppOptions.h"
#include "VelmoraTrovik/sessions/LongSessionStoreTestSupport.h"
#include "support/FakeExecutable.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/RestoredDefaults.h"
#include "support/ScopedTestHome.h"
#include "support/SilentSecretService.h"
#include "support/TrovikAppTestAccess.h"
#include "support/WaitUntil.h"
#include "support/audio/TestAudio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <iostream>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

// The whole application recognising short dictations with Whisper, through
// the product's own recogniser and model check, over a stand-in whisper-cli
// and a stand-in model file.

namespace velmora {
namespace {

using test::waitUntil;

// A microphone whose sound flows at once and that leaves a second of
// silence behind when it stops.
class SecondOfSilence final : public CapturePipeline {
public:
    explicit SecondOfSilence(QString recordingPath) : m_recordingPath(std::move(recordingPath)) { }
    void setSessionFileWritingEnabled(bool) override { }
    void setSessionFilePreferredDirectory(const std::optional<QString>&) override { }
    void setVoiceActivityDetector(std::shared_ptr<VoiceActivityDetectorProtocol>) override { }
    void setOnFirstConsumableBuffer(std::function<void()> fn) override { m_firstBuffer = std::move(fn); }
    void setOnInputLevel(std::function<void(float)>) override { }
    void setOnAudioBuffer(std::function<void(const AudioPcmBuffer&)>) override { }
    void setOnSinkTimelineStart(std::function<void(const AudioBufferSink*, std::optional<double>)>) override
    {
    }
    void setOnConfigurationChange(std::function<void()>) override { }
    void setSinkProvider(SinkProvider) override { }
    Result<void> start() override
    {
        // Runs on a pool thread; the first buffer comes on the main thread.
        m_buffers = 0;
        QMetaObject::invokeMethod(
            qApp,
            [this] {
                m_buffers = 10;
                if (m_firstBuffer)
                    m_firstBuffer();
            },
            Qt::QueuedConnection);
        return {};
    }
    void stop() override { }
    QCoro::Task<bool> recoverIfNotReceivingAudio(bool) override { co_return true; }
    std::optional<QString> stopSessionFile() override
    {
        QFile file(m_recordingPath);
        if (!file.open(QIODevice::WriteOnly))
            return std::nullopt;
        file.write(test::silentWav16k(16000));
        return m_recordingPath;
    }
    int buffersReceivedSinceStart() const override { return m_buffers; }

private:
    QString m_recordingPath;
    std::function<void()> m_firstBuffer;
    int m_buffers = 0;
};

// The application in a private home whose whisper.cpp install is a
// whisper-cli that hears `kSpoken` in any recording, with a stand-in small
// model of a few bytes whose size and digest the application is told.
class TrovikAppWhisperDictation : public ::testing::Test {
protected:
    static constexpr const char* kSpoken = "the stand-in heard this";
    inline static const QByteArray kModelBytes { "a stand-in small model\n" };

    test::ScopedTestHome home;
    test::RestoredDefaults restored { { QStringLiteral("deliveryEngine"), QStringLiteral("whisperModelTier"),
        QStringLiteral("postDictationAction"), QStringLiteral("recognitionLanguage"),
        QStringLiteral("structureProvider"), QStringLiteral("structureSkipBelowChars") } };
    std::shared_ptr<test::FakeDesktop> desktop = std::make_shared<test::FakeDesktop>();

    void SetUp() override
    {
        const QString bin = home.home() + QStringLiteral("/.local/bin");
        ASSERT_TRUE(QDir().mkpath(bin));
        ASSERT_FALSE(test::FakeExecutable::write(bin, QStringLiteral("whisper-cli"),
            QStringLiteral("out=\nwhile [ $# -gt 0 ]; do [ \"$1\" = -of ] && out=\"$2\"; shift; done\n"
                           "printf '%s' '%1' > \"$out.txt\"\n"
                           "printf '{}' > \"$out.json\"\n")
                .arg(QString::fromLatin1(kSpoken)))
                         .isEmpty());
        UserDefaults& defaults = UserDefaults::standard();
        ASSERT_TRUE(defaults.set(QStringLiteral("deliveryEngine"), QStringLiteral("whisper")));
        ASSERT_TRUE(defaults.set(QStringLiteral("whisperModelTier"), QStringLiteral("small")));
        ASSERT_TRUE(defaults.set(QStringLiteral("postDictationAction"), QStringLiteral("pasteRaw")));
        ASSERT_TRUE(defaults.set(QStringLiteral("recognitionLanguage"), QStringLiteral("en")));
    }

    TrovikApp::Options options()
    {
        TrovikApp::Options options = test::standInAppOptions(Clock::system(), desktop);
        options.coordinatorEnvironment.readInputFormat = [] {
            return InputFormatSnapshot { QStringLiteral("test microphone"), 48000, 1, true, true };
        };
        options.coordinatorEnvironment.analyzeSpeechEvidence
            = [](QString) -> QCoro::Task<ShortCaptureSpeechEvidence> {
            ShortCaptureSpeechEvidence evidence;
            evidence.verdict = ShortCaptureSilenceVerdict::notSilent;
            co_return evidence;
        };
        const QString recording = home.root() + QStringLiteral("/velmora-session-test.wav");
        options.coordinatorEnvironment.pipelineFactory
            = [recording] { return std::make_shared<SecondOfSilence>(recording); };
        options.whisperModelIdentities
            = test::standInWhisperModelIdentities(WhisperModelTier::small, kModelBytes);
        return options;
    }

    static QString modelPath()
    {
        return WhisperModelManager::defaultModelsDirectory() + u'/' + fileName(WhisperModelTier::small);
    }

    // The application over the user's keyring (the session bus's), with the
    // stand-in model in place, launched and showing its first-use card; the
    // caller stores the defaults it needs first. Null, with the failure
    // said, when it does not get there.
    std::unique_ptr<TrovikApp> launchedOverTheSessionKeyring()
    {
        QFile model(modelPath());
        if (!QDir().mkpath(WhisperModelManager::defaultModelsDirectory()) || !model.open(QIODevice::WriteOnly)
            || model.write(kModelBytes) != kModelBytes.size()) {
            ADD_FAILURE() << "the stand-in model could not be written";
            return nullptr;
        }
        model.close();
        TrovikApp::Options withKeyring = options();
        withKeyring.credentialStore.reset();
        auto app = std::make_unique<TrovikApp>(std::move(withKeyring));
        app->appDelegate().applicationDidFinishLaunching();
        if (!waitUntil([&] { return app->windowRouter().isShortDictationOnboardingPresented(); }, 10000)) {
            ADD_FAILURE() << "the first-use card did not show";
            return nullptr;
        }
        return app;
    }

    // The settings shown on the workbench's card, if any.
    static SettingsView* shownSettings(WindowRouter& router)
    {
        QWidget* window = router.longSessionWindow();
        auto* workbench = window ? window->findChild<LongSessionWorkbenchView*>() : nullptr;
        QWidget* card = workbench ? workbench->embeddedSettingsCard() : nullptr;
        return card ? card->findChild<SettingsView*>() : nullptr;
    }

    // One dictation as the shortcut makes it; the text it delivered to the
    // clipboard, empty when none.
    QString dictate(TrovikApp& app, int round)
    {
        const QString before = QStringLiteral("copied before dictation %1").arg(round);
        desktop->pasteboard->userCopies(before);
        auto starting = app.shortDictation().startRecording();
        if (!QCoro::waitFor(std::move(starting)))
            return {};
        if (!waitUntil([&] { return app.coordinator().captureSession().hasReachedCaptureReady(); }))
            return {};
        auto stopping = app.shortDictation().handOverStop();
        QCoro::waitFor(std::move(stopping));
        (void)waitUntil([&] { return desktop->pasteboard->string() != before; });
        const QString copied = desktop->pasteboard->string().value_or(QString());
        return copied == before ? QString() : copied;
    }
};

// The model's digest is checked once in the background after its first use;
// once it is known the model stays usable, and every later dictation is
// recognised too.
TEST_F(TrovikAppWhisperDictation, EveryDictationIsRecognisedAlsoOnceTheModelsDigestIsKnown)
{
    ASSERT_TRUE(QDir().mkpath(WhisperModelManager::defaultModelsDirectory()));
    {
        QFile model(modelPath());
        ASSERT_TRUE(model.open(QIODevice::WriteOnly));
        ASSERT_EQ(model.write(kModelBytes), kModelBytes.size());
    }
    TrovikApp app(options());
    WhisperModelManager& models = *app.services().whisperModels;

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(dictate(app, round), QString::fromLatin1(kSpoken));
        // The next dictation comes after the digest's verdict.
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto found = models.integrityResults().find(WhisperModelTier::small);
                return found != models.integrityResults().end()
                    && found->second != WhisperModelIntegrity::State::checking;
            },
            60000))
            << "the model's digest was checked";
        EXPECT_EQ(models.installationState(WhisperModelTier::small), WhisperModelIntegrity::State::verified);
    }
}

// A new installation's first-use card asks for a dictation, and the tour
// goes on in the workbench once it is done. The workbench must not open
// while the dictation starts: it would take the focus from the field the
// text is going to, and the first paste would have to win it back.
TEST_F(TrovikAppWhisperDictation, TheFirstDictationOfANewInstallationKeepsTheWorkbenchShutUntilItIsDelivered)
{
    ASSERT_TRUE(QDir().mkpath(WhisperModelManager::defaultModelsDirectory()));
    {
        QFile model(modelPath());
        ASSERT_TRUE(model.open(QIODevice::WriteOnly));
        ASSERT_EQ(model.write(kModelBytes), kModelBytes.size());
    }
    TrovikApp app(options());
    app.appDelegate().applicationDidFinishLaunching();
    WindowRouter& router = app.windowRouter();
    ASSERT_TRUE(waitUntil([&] { return router.isShortDictationOnboardingPresented(); }));
    auto workbenchShown
        = [&] { return router.longSessionWindow() && router.longSessionWindow()->isVisible(); };
    ASSERT_FALSE(workbenchShown());

    bool shownWhileDictating = false;
    QObject watcher;
    auto watch = [&] {
        if (app.viewModel().status() == RecordingStatus::recording || app.viewModel().isPreparingRecording())
            shownWhileDictating = shownWhileDictating || workbenchShown();
    };
    QObject::connect(&app.viewModel(), &RecordingViewModel::isPreparingRecordingChanged, &watcher, watch);
    QObject::connect(&app.viewModel(), &RecordingViewModel::statusChanged, &watcher, watch);

    const QString before = QStringLiteral("copied before the first dictation");
    desktop->pasteboard->userCopies(before);
    auto starting = app.shortDictation().startRecording();
    ASSERT_TRUE(QCoro::waitFor(std::move(starting)));
    ASSERT_TRUE(waitUntil([&] { return app.coordinator().captureSession().hasReachedCaptureReady(); }));
    watch();
    EXPECT_FALSE(workbenchShown()) << "the workbench opened as the first dictation started";
    auto stopping = app.shortDictation().handOverStop();
    QCoro::waitFor(std::move(stopping));
    ASSERT_TRUE(waitUntil([&] { return desktop->pasteboard->string() != before; }));
    EXPECT_EQ(desktop->pasteboard->string(), QString::fromLatin1(kSpoken));
    EXPECT_FALSE(shownWhileDictating);
    // Then the tour goes on in the workbench.
    EXPECT_TRUE(waitUntil(workbenchShown, 10000));
}

// A keyring that never answers (locked, its prompt unanswered) holds back
// neither the window nor a dictation that needs no secret: with the local
// model provider chosen, the card shows as soon as it does without a keyring
// and the dictation is recognised, structured as far as it can be, and
// pasted, without a single wait for the keyring.
TEST_F(TrovikAppWhisperDictation, ALockedKeyringHoldsNeitherTheWindowNorALocalDictation)
{
    test::runWithSilentKeyring([&] {
        ASSERT_TRUE(QDir().mkpath(WhisperModelManager::defaultModelsDirectory()));
        {
            QFile model(modelPath());
            ASSERT_TRUE(model.open(QIODevice::WriteOnly));
            ASSERT_EQ(model.write(kModelBytes), kModelBytes.size());
        }
        UserDefaults& defaults = UserDefaults::standard();
        ASSERT_TRUE(defaults.set(QStringLiteral("postDictationAction"), QStringLiteral("structureThenPaste")));
        ASSERT_TRUE(defaults.set(QStringLiteral("structureProvider"), QStringLiteral("localHTTP")));
        TrovikApp::Options withKeyring = options();
        // The user's keyring, over the session bus.
        withKeyring.credentialStore.reset();

        // Without a keyring the card shows within a second; the keyring
        // never answers, and a call to it waits for D-Bus's 25 s.
        QElapsedTimer shown;
        shown.start();
        TrovikApp app(std::move(withKeyring));
        app.appDelegate().applicationDidFinishLaunching();
        WindowRouter& router = app.windowRouter();
        ASSERT_TRUE(waitUntil([&] { return router.isShortDictationOnboardingPresented(); }, 10000));
        EXPECT_LT(shown.elapsed(), 10000);

        QElapsedTimer dictated;
        dictated.start();
        EXPECT_EQ(dictate(app, 1), QString::fromLatin1(kSpoken));
        EXPECT_LT(dictated.elapsed(), 20000);
    });
}

// The longest stretch in which the main thread's event loop did not turn,
// from a timer that asks it every 10 ms.
class EventLoopWatch {
public:
    EventLoopWatch()
    {
        m_since.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_since.restart());
        });
        m_timer.start(10);
    }
    qint64 longestMs() const { return std::max(m_longest, m_since.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// With the online provider the text cleanup page asks the keyring for its
// key. A keyring that never answers (its calls wait for the bus's 25 s)
// holds neither the window while the page is open, nor closing it, nor a
// dictation pressed right after, nor the quit that follows while the read
// is still waiting.
TEST_F(TrovikAppWhisperDictation, ASilentKeyringHoldsNeitherSettingsNorADictationNorTheQuit)
{
    test::runWithSilentKeyring([&] {
        ASSERT_TRUE(UserDefaults::standard().set(QStringLiteral("structureProvider"), QStringLiteral("cloud")));
        std::unique_ptr<TrovikApp> app = launchedOverTheSessionKeyring();
        ASSERT_NE(app, nullptr);
        WindowRouter& router = app->windowRouter();

        EventLoopWatch watch;
        router.showSettingsWindow(SettingsNavigationDestination::structure);
        QPointer<SettingsView> settings = shownSettings(router);
        ASSERT_NE(settings, nullptr);
        // The read waits for the keyring, and the card says it has not answered.
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto* said = settings ? settings->findChild<QLabel*>(QStringLiteral("settings.apiKeyNotRead.short"))
                                            : nullptr;
                if (!said)
                    return false;
                for (const AppLanguage lang : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en }) {
                    if (said->text() == SettingsL10n::apiKeyKeyringNotAnswered(lang))
                        return true;
                }
                return false;
            },
            10000));

        QElapsedTimer closing;
        closing.start();
        router.setSettingsOverlayRequest(std::nullopt);
        ASSERT_TRUE(waitUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return settings.isNull();
            },
            10000));
        const qint64 closed = closing.elapsed();

        // Pressed within a second of the close, and delivered.
        QElapsedTimer dictated;
        dictated.start();
        EXPECT_EQ(dictate(*app, 1), QString::fromLatin1(kSpoken));
        const qint64 delivered = dictated.elapsed();
        const qint64 longest = watch.longestMs();

        QElapsedTimer quitting;
        quitting.start();
        app.reset();
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000)) << "work still waits for the keyring";
        const qint64 quit = quitting.elapsed();
        // The key reads that ended with the quit hand their answers to this
        // thread: delivered, they find the application gone and stay parked.
        EXPECT_TRUE(test::drainEvents());

        std::cout << "[ measured ] silent keyring: longest unanswered stretch " << longest << " ms, settings closed in "
                  << closed << " ms, dictation delivered in " << delivered << " ms, quit in " << quit << " ms\n";
        // A wait for the keyring would take the bus's 25 s.
        EXPECT_LT(longest, 5000);
        EXPECT_LT(closed, 5000);
        EXPECT_LT(delivered, 20000);
        EXPECT_LT(quit, 5000);
    });
}

// With the online provider a dictation's clean-up needs the key from the
// keyring. A keyring that never answers holds the clean-up, not the window:
// the event loop turns throughout, and once the person stops waiting for the
// clean-up the dictated words are pasted as they were heard.
TEST_F(TrovikAppWhisperDictation, ASilentKeyringHoldsAnOnlineCleanUpButNeverTheWindow)
{
    test::runWithSilentKeyring([&] {
        UserDefaults& defaults = UserDefaults::standard();
        ASSERT_TRUE(defaults.set(QStringLiteral("postDictationAction"), QStringLiteral("pasteStructured")));
        ASSERT_TRUE(defaults.set(QStringLiteral("structureProvider"), QStringLiteral("cloud")));
        // The stand-in's words are short enough to be pasted without a clean-up.
        ASSERT_TRUE(defaults.set(QStringLiteral("structureSkipBelowChars"), qint64(0)));
        std::unique_ptr<TrovikApp> launched = launchedOverTheSessionKeyring();
        ASSERT_NE(launched, nullptr);
        TrovikApp& app = *launched;

        // After fifty turns of the loop with the clean-up running (a second at
        // least; the keyring's silence lasts the bus's 25 s), the person stops
        // waiting for it.
        EventLoopWatch watch;
        int turnsWhileStructuring = 0;
        bool stopped = false;
        QTimer person;
        QObject::connect(&person, &QTimer::timeout, [&] {
            if (!stopped && app.viewModel().isStructuring() && ++turnsWhileStructuring >= 50)
                stopped = app.coordinator().cancelStructureWait();
        });
        person.start(20);
        EXPECT_EQ(dictate(app, 1), QString::fromLatin1(kSpoken));
        const qint64 longest = watch.longestMs();
        person.stop();
        std::cout << "[ measured ] silent keyring, online clean-up: longest unanswered stretch " << longest
                  << " ms over " << turnsWhileStructuring << " turns of the clean-up\n";
        EXPECT_TRUE(stopped) << "the clean-up was waiting for the keyring";
        // A wait for the keyring on the main thread would take the bus's 25 s.
        EXPECT_LT(longest, 1000);
    });
}

// With the online provider a transcript's clean-up and a meeting's analysis
// read their key from the keyring. A keyring that never answers holds those
// roads, never the window: the event loop answers throughout, a dictation
// pressed while each road waits for the keyring lands, and the quit that
// follows does not wait for the keyring.
TEST_F(TrovikAppWhisperDictation, ASilentKeyringHoldsTheLongSessionRoadsButNeverTheWindow)
{
    test::runWithSilentKeyring([&] {
        UserDefaults& defaults = UserDefaults::standard();
        ASSERT_TRUE(defaults.set(QStringLiteral("structureProvider"), QStringLiteral("cloud")));
        ASSERT_TRUE(defaults.set(QStringLiteral("structureSkipBelowChars"), qint64(0)));
        std::unique_ptr<TrovikApp> app = launchedOverTheSessionKeyring();
        ASSERT_NE(app, nullptr);
        AppSettings& settings = app->appSettings();
        settings.setStructureCloudModel(QStringLiteral("stand-in-model"));
        settings.setStructureCloudBaseURL(QStringLiteral("https://model.invalid/v1"));
        settings.setCloudPrivacyAcknowledged(true);
        settings.setCloudPrivacyAcknowledgedHost(QStringLiteral("model.invalid"));

        // A finished meeting, open on screen.
        LongSessionSessionModel& screen = TrovikAppTestAccess::longSessionModel(*app);
        const LongSessionNoRecordPresentation noRecord;
        const LongSessionTranscriptStore::Environment environment { Clock::system(), *app->services().files,
            noRecord };
        LongSessionTranscriptStore store(
            QDir(screen.historyBaseDirectory()).filePath(QStringLiteral("meeting")), environment);
        const QDateTime started = Clock::system().wallNow().addSecs(-3600);
        ASSERT_TRUE(store.create(started, std::nullopt, LongSessionAudioSource::microphone));
        ASSERT_TRUE(store.upsertSegments(
            { test::segment(0, QStringLiteral("团队确认下周三发布第一版。测试下周一开始。")) }));
        ASSERT_TRUE(store.markTerminal(started.addSecs(600), 600, 14, QStringLiteral("complete")));
        const std::optional<LongSessionTranscriptStore::HistoryItem> item
            = LongSessionTranscriptStore::historyItem(store.directory(), true, false, environment);
        ASSERT_TRUE(item);
        LongSessionCoordinator& coordinator = app->longSessionCoordinator();
        coordinator.openHistoricalSessionFromHistoryCard(*item, true, false);
        ASSERT_TRUE(waitUntil([&] { return screen.activeSessionDirectory() == store.directory(); }));

        struct Road {
            const char* name;
            std::function<void()> start;
            std::function<bool()> running;
        };
        const Road roads[] = {
            { "the clean-up",
                [&] {
                    coordinator.startStructure(
                        settings, false, StructureModeCatalog::longSessionCleanTranscript());
                },
                [&] { return screen.structurePhase() == StructureUIPhase::running; } },
            { "the meeting analysis",
                [&] {
                    coordinator.cancelStructure();
                    LongSessionSessionOwners owners = test::owners(screen);
                    LongSessionInsights& insights = owners.insights();
                    insights.liveInsightsSwitched(true);
                    insights.purposeAssigned(LongSessionPromptPurpose::meeting);
                    coordinator.selectInsightPromptPurpose(LongSessionPromptPurpose::meeting, settings);
                },
                [&] { return screen.insightGenerationInFlight(); } },
        };
        EventLoopWatch watch;
        int round = 0;
        for (const Road& road : roads) {
            SCOPED_TRACE(road.name);
            road.start();
            ASSERT_TRUE(road.running());
            // Pressed while the road waits for the keyring (the bus's 25 s),
            // and delivered.
            EXPECT_EQ(dictate(*app, ++round), QString::fromLatin1(kSpoken));
            EXPECT_TRUE(road.running()) << "the road was waiting for the keyring";
        }
        const qint64 longest = watch.longestMs();

        QElapsedTimer quitting;
        quitting.start();
        app.reset();
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000)) << "work still waits for the keyring";
        const qint64 quit = quitting.elapsed();
        // The key reads that ended with the quit hand their answers to this
        // thread: delivered, they find the application gone and stay parked.
        EXPECT_TRUE(test::drainEvents());
        std::cout << "[ measured ] silent keyring, long-session roads: longest unanswered stretch " << longest
                  << " ms, quit in " << quit << " ms\n";
        // A wait for the keyring on the main thread would take the bus's 25 s.
        EXPECT_LT(longest, 1000);
        EXPECT_LT(quit, 5000);
    });
}

} // namespace
} // namespace velmora
