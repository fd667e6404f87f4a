#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/audio/SessionManagerProtocol.h"
#include "VelmoraTrovik/dictation/CapturePipeline.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "VelmoraTrovik/hotkeys/GlobalHotKeyService.h"
#include "VelmoraTrovik/recognition/ShortDictationRecognizer.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "support/PrivateX11Desktop.h"
#include "support/audio/TestAudio.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

// The recording shortcut on a private X11 desktop drives the whole
// application: a press starts a dictation, the release (or the second press)
// stops it, and the recognised text lands in the focused line edit of another
// application. Only the microphone and the recogniser are stand-ins.

namespace velmora {
namespace {

using test::PrivateX11Desktop;
using test::waitUntil;

bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(5000) && process.exitCode() == 0;
}

class NoKeyring final : public CredentialStore {
public:
    Result<std::optional<QString>> read(const QString&) override { return std::optional<QString> {}; }
    Result<void> write(const QString&, const QString&) override { return {}; }
    Result<void> remove(const QString&) override { return {}; }
};

class QuietSession final : public SessionManagerProtocol {
public:
    SessionState sessionState;
    std::expected<void, TrovikError> startNewSession() override { return {}; }
    QCoro::Task<> forceRebuild() override { co_return; }
    QCoro::Task<SessionStopOutcome> stopSession() override { co_return SessionStopOutcome {}; }
    std::shared_ptr<AudioBufferSink> recognitionRequest() const override { return nullptr; }
    const SessionState& state() const override { return sessionState; }
};

// A microphone that delivers its first buffer right after it starts and
// leaves a short recording behind when it stops.
class RecordingMicrophone final : public CapturePipeline {
public:
    explicit RecordingMicrophone(QString recordingPath)
        : m_recordingPath(std::move(recordingPath))
    {
    }
    void setSessionFileWritingEnabled(bool) override { }
    void setSessionFilePreferredDirectory(const std::optional<QString>&) override { }
    void setVoiceActivityDetector(std::shared_ptr<VoiceActivityDetectorProtocol>) override { }
    void setOnFirstConsumableBuffer(std::function<void()> fn) override { m_firstBuffer = std::move(fn); }
    void setOnInputLevel(std::function<void(float)>) override { }
    void setOnAudioBuffer(std::function<void(const AudioPcmBuffer&)>) override { }
    void setOnSinkTimelineStart(std::function<void(const AudioBufferSink*, std::optional<double>)>) override { }
    void setOnConfigurationChange(std::function<void()>) override { }
    void setSinkProvider(SinkProvider) override { }
    Result<void> start() override
    {
        // Sound flows at once, as from a working microphone.
        m_buffers = 10;
        QTimer::singleShot(0, [this] {
            if (m_firstBuffer)
                m_firstBuffer();
        });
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

class FixedTextRecognizer final : public ShortDictationRecognizer {
public:
    explicit FixedTextRecognizer(QString text)
        : m_text(std::move(text))
    {
    }
    QString identifier() const override { return QStringLiteral("whisper"); }
    QString modelIdentity() const override { return QStringLiteral("ggml-small"); }
    RecognitionRuntimeProfile runtimeProfile() const override
    {
        RecognitionRuntimeProfile profile;
        profile.runtimeIdentity = QStringLiteral("whisper:ggml-small");
        profile.resourceType = RecognitionRuntimeResourceType::systemSpeech;
        return profile;
    }
    std::optional<double> recognitionTimeLimit() const override { return 10.0; }
    bool isAvailableForRecognition() const override { return true; }
    QCoro::Task<RecognitionOutcome> recognize(ShortDictationRecognitionRequest) const override
    {
        co_return RecognitionOutcome::makeText(m_text);
    }
    PreparedSessionPtr makePreparedRecognitionSession() const override { return nullptr; }

private:
    QString m_text;
};

TEST(ShortcutDictationTargetWindow, ServesAFocusedLineEdit)
{
    if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::window)
        GTEST_SKIP() << "runs only as the target application of the shortcut dictation tests";
    PrivateX11Desktop::serveTargetWindow();
}

class ShortcutDictation : public ::testing::Test {
protected:
    test::TargetWindowProcess target;
    QTemporaryDir dir;
    std::unique_ptr<TrovikApp> app;

    void SetUp() override
    {
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that ShortcutDictationRun starts";
        ASSERT_TRUE(PrivateX11Desktop::enableAccessibility());
        ASSERT_TRUE(target.start(QStringLiteral("ShortcutDictationTargetWindow.*")))
            << "the target window came up: " << target.output().toStdString();
    }

    void TearDown() override { app.reset(); }

    void startApp(const QString& triggerMode, const QString& dictated)
    {
        UserDefaults& defaults = UserDefaults::standard();
        ASSERT_TRUE(defaults.set(QStringLiteral("recordingShortcut"), QStringLiteral("ctrl+opt+k")));
        ASSERT_TRUE(defaults.set(QStringLiteral("recordingTriggerMode"), triggerMode));
        TrovikApp::Options options;
        options.credentialStore = std::make_unique<NoKeyring>();
        options.sessionManager = std::make_shared<QuietSession>();
        options.coordinatorEnvironment.warmupPlatformSpeech = [](DeliveryEngine, const QString&) {};
        options.coordinatorEnvironment.readInputFormat = [] {
            return InputFormatSnapshot {QStringLiteral("test microphone"), 48000, 1, true, true};
        };
        app = std::make_unique<TrovikApp>(std::move(options));
        app->appSettings().setPostDictationActionStorage(QStringLiteral("pasteRaw"));
        const QString recording = dir.filePath(QStringLiteral("velmora-session-test.wav"));
        app->coordinator().pipelineFactory = [recording] { return std::make_shared<RecordingMicrophone>(recording); };
        auto recognizer = std::make_shared<FixedTextRecognizer>(dictated);
        app->coordinator().shortDictationRecognizerResolver = [recognizer](const AppSettings&) { return recognizer; };
        app->coordinator().deliveryServices.analyzeSpeechEvidence = [](QString) -> QCoro::Task<ShortCaptureSpeechEvidence> {
            ShortCaptureSpeechEvidence evidence;
            evidence.verdict = ShortCaptureSilenceVerdict::notSilent;
            co_return evidence;
        };
        ASSERT_TRUE(waitUntil([&] { return !app->hotKeyService().registeredHotKeyIdentifiers().isEmpty(); }, 5000))
            << "the shortcut is registered";
    }

    bool recording() const { return app->viewModel().status() == RecordingStatus::recording; }
};

TEST_F(ShortcutDictation, HoldingTheShortcutDictatesIntoTheFocusedLineEdit)
{
    const QString dictated = QStringLiteral("held shortcut words");
    startApp(QStringLiteral("hold"), dictated);
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt+k")}));
    ASSERT_TRUE(waitUntil([&] { return recording(); }, 5000)) << "the press starts a dictation";
    ASSERT_TRUE(waitUntil([&] { return app->coordinator().hasReachedCaptureReady(); }, 5000));
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt+k")}));
    EXPECT_TRUE(waitUntil([&] { return target.showed(dictated); }, 15000))
        << "the line edit has the text: " << target.output().toStdString();
    EXPECT_FALSE(recording());
}

TEST_F(ShortcutDictation, TogglingTheShortcutDictatesIntoTheFocusedLineEdit)
{
    const QString dictated = QStringLiteral("toggled shortcut words");
    startApp(QStringLiteral("toggle"), dictated);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")}));
    ASSERT_TRUE(waitUntil([&] { return recording() && app->coordinator().hasReachedCaptureReady(); }, 5000))
        << "the first press starts a dictation";
    // A second press too soon after the start is taken as a bounce.
    waitUntil([] { return false; }, 800);
    EXPECT_TRUE(recording()) << "the release alone does not stop a toggled dictation";
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")}));
    EXPECT_TRUE(waitUntil([&] { return target.showed(dictated); }, 15000))
        << "the line edit has the text: " << target.output().toStdString();
}

TEST(ShortcutDictationRun, DictatesThroughTheShortcutOnAPrivateX11Desktop)
{
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("ShortcutDictation.*"), 2);
}

} // namespace
} // namespace velmora
