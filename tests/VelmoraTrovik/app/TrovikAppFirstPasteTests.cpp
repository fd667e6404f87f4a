#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/app/VelmoraAppDelegate.h"
#include "VelmoraTrovik/app/WindowRouter.h"
#include "VelmoraTrovik/audio/CapturePipeline.h"
#include "VelmoraTrovik/dictation/DictationStageTimes.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "VelmoraTrovik/dictation/ShortDictationController.h"
#include "VelmoraTrovik/recognition/ShortDictationRecognizer.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "VelmoraTrovik/app/StandInAppOptions.h"
#include "support/FakeClock.h"
#include "support/ScopedTestHome.h"
#include "support/WaitUntil.h"
#include "support/audio/TestAudio.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QThreadPool>
#include <QWidget>
#include <QWindow>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

// The first paste after a start must cost no more waiting than the later
// ones: nothing the application learns once (a focus lookup, a tree, a
// keyboard map) may hide behind a fixed wait on the first dictation's road.
// The whole application runs on a fake clock, so a dictation's stage times
// add up only the waits the road asks for, whatever the machine's load.

namespace velmora {
namespace {

using namespace std::chrono_literals;

constexpr qint32 kOwnPID = 1000;
constexpr qint32 kEditorPID = 4242;

// An editor in front whose text field has the focus and takes every paste.
// As on a desktop, a window of ours that takes the focus (not our panels)
// takes it from the editor until the editor is activated again.
class EditorDesktop final : public DeliveryDesktop {
public:
    EditorDesktop()
    {
        m_field->as(AccessibleRole::textField).relate(AccessibleRelation::window, m_window);
        m_field->relate(AccessibleRelation::parent, m_window);
        m_field->states.isEnabled = true;
        m_field->states.isEditable = true;
        m_field->text = QString();
        m_window->as(AccessibleRole::window);
        m_editor->as(AccessibleRole::application).relate(AccessibleRelation::focusedElement, m_field);
        m_editor->relate(AccessibleRelation::focusedWindow, m_window);
        m_editor->treeExposed = true;
        m_ours->as(AccessibleRole::window);
        // Our panels show without taking the focus; other windows take it.
        QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, &m_watch, [this](QWindow* window) {
            if (!window) {
                m_oursFocused = false;
            } else if (!window->flags().testFlag(Qt::WindowDoesNotAcceptFocus)) {
                m_oursFocused = true;
                m_editorActive = false;
            }
        });
    }

    // The person clicks into the editor's field.
    void focusEditor() { m_editorActive = true; }
    QString fieldText() const { return m_field->text.value_or(QString()); }

    qint32 currentProcessIdentifier() const override { return kOwnPID; }
    bool isAccessibilityTrusted() const override { return true; }
    std::optional<RunningApplicationInfo> runningApplication(qint32 pid) const override
    {
        if (pid == kEditorPID)
            return RunningApplicationInfo { kEditorPID, QStringLiteral("org.example.editor"),
                QStringLiteral("Editor") };
        if (pid == kOwnPID)
            return RunningApplicationInfo { kOwnPID, QStringLiteral("velmora"), QStringLiteral("Velmora") };
        return std::nullopt;
    }
    std::optional<RunningApplicationInfo> frontmostApplication() const override
    {
        return runningApplication(editorInFront() ? kEditorPID : kOwnPID);
    }
    bool unhideApplication(qint32) override { return true; }
    bool activateApplication(qint32 pid) override
    {
        if (pid == kEditorPID)
            m_editorActive = true;
        return true;
    }
    AXElementRef applicationElement(qint32 pid) override { return pid == kEditorPID ? m_editor : nullptr; }
    AXElementRef systemWideElement() override
    {
        m_system->relate(AccessibleRelation::focusedElement,
            editorInFront() ? AXElementRef(m_field) : AXElementRef(m_ours));
        return m_system;
    }
    std::optional<QList<OnScreenWindowInfo>> onScreenWindows() const override
    {
        return QList<OnScreenWindowInfo> { { editorInFront() ? kEditorPID : kOwnPID, 0, 1.0,
            QRectF(0, 0, 800, 600) } };
    }
    std::shared_ptr<Pasteboard> generalPasteboard() override { return m_clipboard; }
    KeyEventPostOutcome postKeyEvents(qint32 pid, const QList<PasteShortcutStep>&) override
    {
        if (pid != kEditorPID || !editorInFront())
            return KeyEventPostOutcome::targetNotActive;
        m_field->text = fieldText() + m_clipboard->string().value_or(QString());
        return KeyEventPostOutcome::posted;
    }

private:
    bool editorInFront() const { return m_editorActive || !m_oursFocused; }

    std::shared_ptr<test::FakeElement> m_editor = test::FakeElement::make(kEditorPID);
    std::shared_ptr<test::FakeElement> m_window = test::FakeElement::make(kEditorPID);
    std::shared_ptr<test::FakeElement> m_field = test::FakeElement::make(kEditorPID);
    std::shared_ptr<test::FakeElement> m_ours = test::FakeElement::make(kOwnPID);
    std::shared_ptr<test::FakeElement> m_system = test::FakeElement::make(std::nullopt);
    std::shared_ptr<test::FakePasteboard> m_clipboard = std::make_shared<test::FakePasteboard>();
    bool m_editorActive = true;
    bool m_oursFocused = false;
    QObject m_watch;
};

// A microphone whose sound flows at once and that leaves a second of
// silence behind.
class InstantMicrophone final : public CapturePipeline {
public:
    explicit InstantMicrophone(QString path) : m_path(std::move(path)) { }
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
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly))
            return std::nullopt;
        file.write(test::silentWav16k(16000));
        return m_path;
    }
    int buffersReceivedSinceStart() const override { return m_buffers; }

private:
    QString m_path;
    std::function<void()> m_firstBuffer;
    int m_buffers = 0;
};

// A local model that answers at once.
class InstantRecognizer final : public ShortDictationRecognizer {
public:
    QString identifier() const override { return QStringLiteral("whisper"); }
    QString modelIdentity() const override { return QStringLiteral("ggml-small"); }
    RecognitionRuntimeProfile runtimeProfile() const override
    {
        RecognitionRuntimeProfile profile;
        profile.runtimeIdentity = QStringLiteral("whisper:ggml-small");
        profile.resourceType = RecognitionRuntimeResourceType::localHeavyModel;
        return profile;
    }
    std::optional<double> recognitionTimeLimit() const override { return 10.0; }
    bool isAvailableForRecognition() const override { return true; }
    QCoro::Task<RecognitionOutcome> recognize(ShortDictationRecognitionRequest) const override
    {
        co_return RecognitionOutcome::makeText(QStringLiteral("the quick brown fox "));
    }
    PreparedSessionPtr makePreparedRecognitionSession() const override { return nullptr; }
};

class TrovikAppFirstPaste : public ::testing::Test {
protected:
    // Runs the application until `done`; the fake clock moves a millisecond
    // at a time, and only while no worker runs, so a step that waits on
    // real work costs no fake time.
    bool runUntil(const std::function<bool()>& done, Clock::Duration fakeLimit = 20s)
    {
        const Clock::TimePoint start = clock.monotonicNow();
        const QDeadlineTimer real(120s);
        while (!done()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (done())
                return true;
            if (real.hasExpired() || clock.monotonicNow() - start > fakeLimit)
                return false;
            if (QThreadPool::globalInstance()->activeThreadCount() > 0)
                QThreadPool::globalInstance()->waitForDone(1);
            else
                clock.advance(1ms);
        }
        return true;
    }

    // One dictation into the editor's field: stop key to paste verified, in
    // fake milliseconds; none when it was not pasted.
    std::optional<double> dictate(TrovikApp& app)
    {
        desktop->focusEditor();
        const QString before = desktop->fieldText();
        auto starting = app.shortDictation().startRecording();
        bool started = false;
        QCoro::connect(std::move(starting), qApp, [&started](bool ok) { started = ok; });
        if (!runUntil([&] { return started && app.coordinator().captureSession().hasReachedCaptureReady(); }))
            return std::nullopt;
        // A short utterance.
        const Clock::TimePoint spoken = clock.monotonicNow() + 600ms;
        runUntil([&] { return clock.monotonicNow() >= spoken; });
        bool stopped = false;
        QCoro::connect(app.shortDictation().handOverStop(), qApp, [&stopped] { stopped = true; });
        if (!runUntil([&] { return stopped && app.viewModel().status() == RecordingStatus::idle; }))
            return std::nullopt;
        if (desktop->fieldText() == before)
            return std::nullopt;
        return app.sessionState().stageTimes().sinceKeyMs(DictationStage::pasteVerified);
    }

    test::ScopedTestHome home;
    test::FakeClock clock;
    std::shared_ptr<EditorDesktop> desktop = std::make_shared<EditorDesktop>();
};

// A new installation launched by hand, as the first-use card asks for a
// dictation: its first paste, and the first after a second start in the
// same home, wait no longer than the later ones.
TEST_F(TrovikAppFirstPaste, TheFirstPasteAfterAStartWaitsNoLongerThanTheLaterOnes)
{
    const auto options = [this] {
        TrovikApp::Options options = test::standInAppOptions(clock, nullptr);
        options.deliveryDesktop = desktop;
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
            = [recording] { return std::make_shared<InstantMicrophone>(recording); };
        auto recognizer = std::make_shared<InstantRecognizer>();
        options.coordinatorEnvironment.shortDictationRecognizerResolver
            = [recognizer](const AppSettings&) { return recognizer; };
        return options;
    };
    for (const bool newInstallation : { true, false }) {
        SCOPED_TRACE(newInstallation ? "a new installation" : "a second start");
        TrovikApp app(options());
        app.appSettings().setPostDictationActionStorage(QStringLiteral("pasteRaw"));
        app.appDelegate().applicationDidFinishLaunching();
        runUntil([&] { return false; }, 2s);
        std::vector<double> pastes;
        for (int dictation = 0; dictation < 3; ++dictation) {
            // While the first-use card asks for a dictation, the tour goes on
            // in the workbench once one is delivered; the person reads it,
            // then goes back to the editor.
            const bool cardShown = app.windowRouter().isShortDictationOnboardingPresented();
            const std::optional<double> ms = dictate(app);
            ASSERT_TRUE(ms.has_value()) << "dictation " << dictation << " was not pasted";
            pastes.push_back(*ms);
            if (cardShown) {
                (void)test::waitUntil(
                    [&] {
                        const QWidget* workbench = app.windowRouter().longSessionWindow();
                        return workbench && workbench->isVisible()
                            && QGuiApplication::focusWindow() == workbench->windowHandle();
                    },
                    20000);
            }
        }
        const double later = std::max(pastes[1], pastes[2]);
        EXPECT_LE(pastes[0], later + 30) << "first " << pastes[0] << " ms, later " << pastes[1] << " and "
                                         << pastes[2] << " ms of waiting";
    }
}

} // namespace
} // namespace velmora
