#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/notifications/NotificationCenter.h"
#include "VelmoraTrovik/app/AppServices.h"
#include "VelmoraTrovik/app/GracefulQuitController.h"
#include "VelmoraTrovik/app/IntentSheetPresenter.h"
#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/audio/CapturePipeline.h"
#include "VelmoraTrovik/audio/SessionManagerProtocol.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/audio/StartFailureCategory.h"
#include "VelmoraTrovik/dictation/DictationStageTimes.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "VelmoraTrovik/hotkeys/GlobalHotKeyService.h"
#include "VelmoraTrovik/llm/LanguageModelTexts.h"
#include "VelmoraTrovik/panel/HotkeyToast.h"
#include "VelmoraTrovik/panel/HotkeyToastPresenter.h"
#include "VelmoraTrovik/panel/RecordingHeaderMicrophoneButton.h"
#include "VelmoraTrovik/recognition/ShortDictationRecognizer.h"
#include "VelmoraTrovik/records/short/ShortRecordOutboxEngine.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"

#include "support/LoopbackHttpServer.h"
#include "support/PrivateX11Desktop.h"
#include "support/audio/HeadlessPulseAudio.h"
#include "support/audio/TestAudio.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "support/AppStandIns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

// The recording shortcut on a private X11 desktop drives the whole
// application: a press starts a dictation, the release (or the second press)
// stops it, and the recognised text lands in the focused line edit of another
// application. The recogniser is a stand-in, and so is the microphone except
// where the tests start a sound server of their own.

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

// The process of the active window; 0 when none is known.
qint64 activeWindowProcess()
{
    QProcess process;
    process.start(
        QStringLiteral("xdotool"), { QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid") });
    if (!process.waitForFinished(5000) || process.exitCode() != 0)
        return 0;
    return process.readAllStandardOutput().trimmed().toLongLong();
}

using test::NoKeyring;
using test::QuietSession;

// A microphone that delivers its first buffer right after it starts and
// leaves a short recording behind when it stops.
class RecordingMicrophone final : public CapturePipeline {
public:
    explicit RecordingMicrophone(QString recordingPath) : m_recordingPath(std::move(recordingPath)) { }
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
        // Sound flows at once, as from a working microphone: the first
        // buffer comes a turn of the main event loop later (start runs on a
        // pool thread).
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

// Recognises whatever text it is told to, the same for any audio. As a
// local model it runs in the heavy-task lane, like Whisper, and notes when
// each recognition starts.
class FixedTextRecognizer final : public ShortDictationRecognizer {
public:
    explicit FixedTextRecognizer(QString text) : m_text(std::make_shared<QString>(std::move(text))) { }
    void setText(const QString& text) const { *m_text = text; }
    void setRunsInHeavyLane(bool heavy) { m_heavy = heavy; }
    // The monotonic time of the last recognition's start; 0 before the first.
    qint64 lastStartMs() const { return *m_lastStart; }
    QString identifier() const override { return QStringLiteral("whisper"); }
    QString modelIdentity() const override { return QStringLiteral("ggml-small"); }
    RecognitionRuntimeProfile runtimeProfile() const override
    {
        RecognitionRuntimeProfile profile;
        profile.runtimeIdentity = QStringLiteral("whisper:ggml-small");
        profile.resourceType = m_heavy ? RecognitionRuntimeResourceType::localHeavyModel
                                       : RecognitionRuntimeResourceType::systemSpeech;
        return profile;
    }
    std::optional<double> recognitionTimeLimit() const override { return 10.0; }
    bool isAvailableForRecognition() const override { return true; }
    QCoro::Task<RecognitionOutcome> recognize(ShortDictationRecognitionRequest) const override
    {
        *m_lastStart = Clock::system().monotonicNow().time_since_epoch().count() / 1000000;
        co_return RecognitionOutcome::makeText(*m_text);
    }
    PreparedSessionPtr makePreparedRecognitionSession() const override { return nullptr; }

private:
    std::shared_ptr<QString> m_text;
    std::shared_ptr<qint64> m_lastStart = std::make_shared<qint64>(0);
    bool m_heavy = false;
};

TEST(ShortcutDictationTargetWindow, ServesAFocusedLineEdit)
{
    if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::window)
        GTEST_SKIP() << "runs only as the target application of the shortcut dictation tests";
    PrivateX11Desktop::serveTargetWindow();
}

// The application on the private desktop with its recording shortcut, a
// recogniser that hears a fixed text and the focused line edit of another
// application to dictate into.
class ShortcutDictationApp {
protected:
    test::TargetWindowProcess target;
    QTemporaryDir dir;
    std::unique_ptr<TrovikApp> app;
    std::shared_ptr<FixedTextRecognizer> recognizer = std::make_shared<FixedTextRecognizer>(QString());

    // The line edit of the target application is focused afterwards.
    void startTarget()
    {
        ASSERT_TRUE(PrivateX11Desktop::enableAccessibility());
        ASSERT_TRUE(target.start(QStringLiteral("ShortcutDictationTargetWindow.*")))
            << "the target window came up: " << target.output().toStdString();
    }

    // With `realMicrophone` the dictation records through the desktop's
    // sound server; otherwise a stand-in microphone delivers at once.
    void startApp(const QString& triggerMode, const QString& dictated, bool realMicrophone = false)
    {
        UserDefaults& defaults = UserDefaults::standard();
        ASSERT_TRUE(defaults.set(QStringLiteral("recordingShortcut"), QStringLiteral("ctrl+opt+k")));
        ASSERT_TRUE(defaults.set(QStringLiteral("recordingTriggerMode"), triggerMode));
        TrovikApp::Options options;
        options.credentialStore = std::make_unique<NoKeyring>();
        options.sessionManager = std::make_shared<QuietSession>();
        options.coordinatorEnvironment.warmupPlatformSpeech = [](DeliveryEngine, const QString&) {};
        if (!realMicrophone) {
            options.coordinatorEnvironment.readInputFormat = [] {
                return InputFormatSnapshot { QStringLiteral("test microphone"), 48000, 1, true, true };
            };
        }
        options.coordinatorEnvironment.analyzeSpeechEvidence
            = [](QString) -> QCoro::Task<ShortCaptureSpeechEvidence> {
            ShortCaptureSpeechEvidence evidence;
            evidence.verdict = ShortCaptureSilenceVerdict::notSilent;
            co_return evidence;
        };
        if (!realMicrophone) {
            const QString recording = dir.filePath(QStringLiteral("velmora-session-test.wav"));
            options.coordinatorEnvironment.pipelineFactory
                = [recording] { return std::make_shared<RecordingMicrophone>(recording); };
        }
        recognizer->setText(dictated);
        options.coordinatorEnvironment.shortDictationRecognizerResolver
            = [recognizer = recognizer](const AppSettings&) { return recognizer; };
        app = std::make_unique<TrovikApp>(std::move(options));
        app->appSettings().setPostDictationActionStorage(QStringLiteral("pasteRaw"));
        ASSERT_TRUE(waitUntil([&] { return !app->hotKeyService().registeredHotKeyIdentifiers().isEmpty(); }))
            << "the shortcut is registered";
    }

    bool recording() const { return app->viewModel().status() == RecordingStatus::recording; }

    // Releases (or presses again) the shortcut and waits until the line edit
    // shows `fieldText`; then logs how long the stop took to reach the
    // field, from the application's stage times and as the test saw it.
    // Logged only: the desktop's speed is not the application's.
    bool stopAndAwait(const QStringList& stopKeys, const QString& fieldText)
    {
        QElapsedTimer seen;
        seen.start();
        if (!xdotool(stopKeys))
            return false;
        const bool showed = waitUntil([&] { return target.showed(fieldText); });
        const qint64 seenMs = seen.elapsed();
        (void)waitUntil([&] { return !app->hotKeyService().isHotKeyStopInFlight(); });
        const DictationStageTimes& times = app->sessionState().stageTimes();
        const std::optional<double> posted = times.sinceKeyMs(DictationStage::keystrokePosted);
        std::printf(
            "[ FIGURE ] stop -> paste posted %s ms (key to field as seen by the test %lld ms); stages %s\n",
            posted ? qPrintable(QString::number(*posted, 'f', 1)) : "none", static_cast<long long>(seenMs),
            qPrintable(times.summary()));
        std::fflush(stdout);
        return showed;
    }

    // Holds the shortcut until the dictation records, releases it and waits
    // until the line edit shows `fieldText` and the shortcut is free again.
    void dictateHeld(const QString& fieldText)
    {
        ASSERT_TRUE(xdotool({ QStringLiteral("keydown"), QStringLiteral("ctrl+alt+k") }));
        // The first start of a process loads the pronunciation lexicon.
        ASSERT_TRUE(waitUntil(
            [&] { return recording() && app->coordinator().captureSession().hasReachedCaptureReady(); },
            30000))
            << "the press starts a dictation";
        // The start is timed from the key to the first audio and readiness.
        const DictationStartStageTimes& start = app->sessionState().startStageTimes();
        EXPECT_TRUE(start.sinceKeyMs(DictationStartStage::firstAudio)) << qPrintable(start.summary());
        const std::optional<double> ready = start.sinceKeyMs(DictationStartStage::captureReady);
        EXPECT_TRUE(ready) << qPrintable(start.summary());
        std::printf("[ FIGURE ] start -> capture ready %s ms; stages %s\n",
            ready ? qPrintable(QString::number(*ready, 'f', 1)) : "none", qPrintable(start.summary()));
        EXPECT_TRUE(stopAndAwait({ QStringLiteral("keyup"), QStringLiteral("ctrl+alt+k") }, fieldText))
            << "the line edit has the text: " << target.output().toStdString()
            << "\nnotice: " << toastText().toStdString();
        EXPECT_TRUE(waitUntil([&] { return !app->hotKeyService().isHotKeyStopInFlight(); }))
            << "the delivery ended";
        EXPECT_FALSE(recording());
    }

    QString toastText() const
    {
        HotkeyToast* toast = app->notices().current();
        return toast ? toast->text() : QString();
    }
};

class ShortcutDictation : public ::testing::Test, protected ShortcutDictationApp {
protected:
    void SetUp() override
    {
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP() << "runs inside the private desktop that a run test starts";
        startTarget();
    }

    void TearDown() override { app.reset(); }
};

TEST_F(ShortcutDictation, HoldingTheShortcutDictatesIntoTheFocusedLineEdit)
{
    const QString dictated = QStringLiteral("held shortcut words");
    startApp(QStringLiteral("hold"), dictated);
    ASSERT_TRUE(xdotool({ QStringLiteral("keydown"), QStringLiteral("ctrl+alt+k") }));
    ASSERT_TRUE(waitUntil([&] { return recording(); }, 30000)) << "the press starts a dictation";
    ASSERT_TRUE(waitUntil([&] { return app->coordinator().captureSession().hasReachedCaptureReady(); }));
    EXPECT_TRUE(stopAndAwait({ QStringLiteral("keyup"), QStringLiteral("ctrl+alt+k") }, dictated))
        << "the line edit has the text: " << target.output().toStdString();
    EXPECT_FALSE(recording());
}

TEST_F(ShortcutDictation, TogglingTheShortcutDictatesIntoTheFocusedLineEdit)
{
    const QString dictated = QStringLiteral("toggled shortcut words");
    startApp(QStringLiteral("toggle"), dictated);
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+k") }));
    ASSERT_TRUE(waitUntil(
        [&] { return recording() && app->coordinator().captureSession().hasReachedCaptureReady(); }, 30000))
        << "the first press starts a dictation";
    // Past the span in which a second press would only be queued, the
    // release alone has stopped nothing.
    test::expectNothingWithin(800);
    EXPECT_TRUE(recording()) << "the release alone does not stop a toggled dictation";
    EXPECT_TRUE(stopAndAwait({ QStringLiteral("key"), QStringLiteral("ctrl+alt+k") }, dictated))
        << "the line edit has the text: " << target.output().toStdString();
}

// Several dictations into one field; a run of its own, as it takes a while.
class ShortcutDictationRepeated : public ShortcutDictation { };

TEST_F(ShortcutDictationRepeated, EveryDictationIsPastedAlsoAfterAnotherApplicationCopied)
{
    startApp(QStringLiteral("hold"), QStringLiteral("alpha"));
    dictateHeld(QStringLiteral("alpha"));
    // Each paste of ours changes the clipboard; the next dictation still pastes.
    recognizer->setText(QStringLiteral("bravo"));
    dictateHeld(QStringLiteral("alphabravo"));
    recognizer->setText(QStringLiteral("charlie"));
    dictateHeld(QStringLiteral("alphabravocharlie"));

    // Another client takes the clipboard between two dictations.
    QProcess copy;
    copy.start(QStringLiteral("xclip"), { QStringLiteral("-selection"), QStringLiteral("clipboard") });
    ASSERT_TRUE(copy.waitForStarted(5000));
    copy.write("copied elsewhere");
    copy.closeWriteChannel();
    ASSERT_TRUE(copy.waitForFinished(5000));
    ASSERT_EQ(copy.exitCode(), 0);
    recognizer->setText(QStringLiteral("delta"));
    dictateHeld(QStringLiteral("alphabravocharliedelta"));
}

// The application's own short-record outbox archives every dictation into
// the day file of the root the user chose; a hand edit of that file between
// dictations stays.
class ShortcutDictationArchived : public ShortcutDictation {
protected:
    QString root() const { return dir.filePath(QStringLiteral("Chosen Root")); }
    // The day files in name order: a run that crosses midnight leaves its
    // entries in two of them.
    QStringList dayFiles() const
    {
        const QDir folder(root() + QStringLiteral("/Short Records"));
        QStringList paths;
        for (const QString& name : folder.entryList({ QStringLiteral("*.md") }, QDir::Files, QDir::Name))
            paths.append(folder.filePath(name));
        return paths;
    }
    static QString read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString archived() const
    {
        QString text;
        for (const QString& path : dayFiles())
            text += read(path);
        return text;
    }
    // The day file that holds `text`, empty when none does yet.
    QString dayFileOf(const QString& text) const
    {
        for (const QString& path : dayFiles())
            if (read(path).contains(text))
                return path;
        return QString();
    }
    // The day files hold every text, in this order.
    bool dayFileHolds(const QStringList& texts) const
    {
        const QString text = archived();
        qsizetype from = 0;
        for (const QString& wanted : texts) {
            from = text.indexOf(wanted, from);
            if (from < 0)
                return false;
        }
        return true;
    }
    static bool write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }
    void startInChosenRoot(const QString& dictated)
    {
        ASSERT_TRUE(QDir().mkpath(root()));
        UserDefaults& defaults = UserDefaults::standard();
        ASSERT_TRUE(defaults.set(QStringLiteral("appLanguage"), QStringLiteral("en")));
        ASSERT_TRUE(defaults.set(QStringLiteral("shortRecordArchiveRootPath"), root()));
        startApp(QStringLiteral("hold"), dictated);
    }
};

TEST_F(ShortcutDictationArchived, DictationsLandInTheDayFileAndKeepAnOutsideEdit)
{
    startInChosenRoot(QStringLiteral("alpha"));
    if (HasFatalFailure())
        return;
    dictateHeld(QStringLiteral("alpha"));
    recognizer->setText(QStringLiteral("bravo"));
    dictateHeld(QStringLiteral("alphabravo"));
    ASSERT_TRUE(waitUntil([&] {
        return dayFileHolds({ QStringLiteral("alpha"), QStringLiteral("bravo") });
    })) << "both dictations are in the day file:\n"
        << archived().toStdString();
    const QString day = dayFileOf(QStringLiteral("alpha"));
    EXPECT_TRUE(read(day).startsWith(QStringLiteral("### "))) << read(day).toStdString();
    // The outbox reads its write back before it counts the day as written; an
    // edit inside that moment leaves the day to the user, as a conflict. The
    // user here edits once the write was counted.
    ASSERT_TRUE(
        waitUntil([&] { return !app->services().shortRecordOutbox->hasPendingSubmission(root(), root()); }));

    // The user edits the file by hand, as with sed.
    QString edited = read(day);
    edited.replace(QStringLiteral("alpha"), QStringLiteral("alpha fixed by hand"));
    {
        QFile file(day);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(edited.toUtf8());
    }
    recognizer->setText(QStringLiteral("charlie"));
    dictateHeld(QStringLiteral("alphabravocharlie"));
    EXPECT_TRUE(waitUntil([&] {
        return dayFileHolds(
            { QStringLiteral("alpha fixed by hand"), QStringLiteral("bravo"), QStringLiteral("charlie") });
    })) << "the third dictation joins the edited file: "
        << archived().toStdString();
}

// A quit right after a dictation writes its entry before the process ends,
// not at the next start.
TEST_F(ShortcutDictationArchived, AQuitRightAfterADictationLeavesItInTheDayFile)
{
    startInChosenRoot(QStringLiteral("quit at once"));
    if (HasFatalFailure())
        return;
    dictateHeld(QStringLiteral("quit at once"));
    GracefulQuitController& quit = app->quitController();
    bool resolved = false;
    QObject::connect(&quit, &GracefulQuitController::quitResolved, app.get(), [&](bool) { resolved = true; });
    const GracefulQuitController::TerminateReply reply = quit.handleShouldTerminate();
    ASSERT_NE(reply, GracefulQuitController::TerminateReply::terminateCancel);
    if (reply == GracefulQuitController::TerminateReply::terminateLater) {
        ASSERT_TRUE(waitUntil([&] { return resolved; }, 60000)) << "the deferred quit ends";
    }
    EXPECT_TRUE(quit.allowTerminate());
    // Read at once: the quit's flush, not a later pass, must have written it.
    EXPECT_TRUE(dayFileHolds({ QStringLiteral("quit at once") })) << archived().toStdString();
}

// The AI clean-up beside the paste replaces the archived dictation; when the
// user rewrote that entry meanwhile, the replacement is reported as a
// conflict and the file stays as the user left it.
class ShortcutDictationArchivedWithModel : public ShortcutDictationArchived {
protected:
    test::LoopbackHttpServer server;
    // The model's answer waits until the test lets it go.
    std::shared_ptr<std::atomic<bool>> answerReleased = std::make_shared<std::atomic<bool>>(false);

    void TearDown() override
    {
        answerReleased->store(true);
        ShortcutDictationArchived::TearDown();
    }

    void answerAfterRelease(const QString& content)
    {
        const QByteArray body = QJsonDocument(
            QJsonObject {
                { "message", QJsonObject { { "role", "assistant" }, { "content", content } } },
                { "done", true },
                { "done_reason", "stop" },
                { "eval_count", 3 },
            })
                                    .toJson(QJsonDocument::Compact);
        // Blocks the server's own thread only; a failed test releases it.
        server.setHandler(
            "POST", "/api/chat", [released = answerReleased, body](const test::RecordedRequest&) {
                while (!released->load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return test::ScriptedResponse::json(body);
            });
    }
};

TEST_F(ShortcutDictationArchivedWithModel, AnAIReplaceOfAnEntryEditedOutsideKeepsTheEdit)
{
    answerAfterRelease(QStringLiteral("Delta, echo."));
    startInChosenRoot(QStringLiteral("delta echo"));
    if (HasFatalFailure())
        return;
    AppSettings& settings = app->appSettings();
    settings.setStructureProviderStorage(QStringLiteral("localHTTP"));
    settings.setStructureLocalHTTPBaseURL(server.url(QStringLiteral("/v1")).toString());
    settings.setStructureLocalHTTPModel(QStringLiteral("qwen3:4b"));
    settings.setStructureModeId(QStringLiteral("clean_transcript"));
    settings.setStructureSkipBelowChars(0);
    settings.setStructureTimeoutSeconds(120);
    settings.setPostDictationActionStorage(QStringLiteral("structureThenPaste"));

    std::vector<QVariantMap> failures;
    NotificationObservation observing
        = app->services().notifications->addObserver(SessionSampleRecorder::shortRecordArchiveDidFail,
            app.get(), [&](const Notification& notification) { failures.push_back(notification.userInfo); });

    // Pasted as dictated; the clean-up waits on the model.
    dictateHeld(QStringLiteral("delta echo"));
    ASSERT_TRUE(waitUntil([&] { return dayFileHolds({ QStringLiteral("delta echo") }); }))
        << archived().toStdString();

    // The user rewrites the entry by hand before the clean-up comes back.
    const QString day = dayFileOf(QStringLiteral("delta echo"));
    QString edited = read(day);
    edited.replace(QStringLiteral("delta echo"), QStringLiteral("rewritten by hand"));
    const QByteArray editedBytes = edited.toUtf8();
    ASSERT_TRUE(write(day, editedBytes));

    answerReleased->store(true);
    ASSERT_TRUE(waitUntil([&] { return !failures.empty(); }, 60000))
        << "the replacement is reported; the file holds " << read(day).toStdString();
    EXPECT_EQ(
        failures.front().value(QStringLiteral("failureKind")).toString(), QStringLiteral("archiveConflict"));
    EXPECT_TRUE(failures.front().value(QStringLiteral("localSaved")).toBool());
    QFile file(day);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), editedBytes) << "the edit stays byte for byte";
}

// The AI clean-up against a local model server that takes each request and
// then never answers, or answers a byte every second: every dictation is
// pasted as dictated within the time-out the user set plus a second, its
// recognition (in the heavy-task lane, as Whisper's) starts at once after
// the stop, and the next dictation starts while a clean-up still waits.
class ShortcutDictationWithSlowModel : public ShortcutDictation {
protected:
    static constexpr int kTimeoutSeconds = 5;
    static constexpr qint64 kPasteLimitMs = (kTimeoutSeconds + 1) * 1000;
    // "At once" on a loaded machine, far below any wait on the model.
    static constexpr qint64 kPromptMs = 2000;

    test::LoopbackHttpServer server;

    static qint64 nowMs() { return Clock::system().monotonicNow().time_since_epoch().count() / 1000000; }

    void startWithModelServer(const test::ScriptedResponse& chat)
    {
        server.addResponse("POST", "/api/chat", chat);
        recognizer->setRunsInHeavyLane(true);
        // Toggled: a held shortcut's modifiers would join the paste of the
        // previous text that a new start brings about.
        startApp(QStringLiteral("toggle"), QString());
        if (HasFatalFailure())
            return;
        AppSettings& settings = app->appSettings();
        settings.setStructureProviderStorage(QStringLiteral("localHTTP"));
        settings.setStructureLocalHTTPBaseURL(server.url(QStringLiteral("/v1")).toString());
        settings.setStructureLocalHTTPModel(QStringLiteral("qwen3:4b"));
        settings.setStructureModeId(QStringLiteral("clean_transcript"));
        settings.setStructureSkipBelowChars(0);
        settings.setStructureTimeoutSeconds(kTimeoutSeconds);
        settings.setPostDictationActionStorage(QStringLiteral("pasteStructured"));
    }

    // Presses the shortcut and waits until the dictation records.
    void press(const QString& heard)
    {
        recognizer->setText(heard);
        const qint64 pressed = nowMs();
        ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+k") }));
        ASSERT_TRUE(waitUntil(
            [&] { return recording() && app->coordinator().captureSession().hasReachedCaptureReady(); },
            30000))
            << "the press starts a dictation";
        std::printf("[ FIGURE ] press -> capture ready %lld ms\n", static_cast<long long>(nowMs() - pressed));
    }

    // Presses the shortcut again to stop; the recognition starts at once.
    // Returns the time of the press.
    qint64 release()
    {
        // A stop pressed sooner than 0.75 s after the start waits for that
        // moment; the figure is the stop's own road.
        test::paceInput(900);
        const qint64 released = nowMs();
        EXPECT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+k") }));
        EXPECT_TRUE(waitUntil([&] { return recognizer->lastStartMs() >= released; }, 20000))
            << "the stop starts the recognition";
        const qint64 started = recognizer->lastStartMs() - released;
        std::printf("[ FIGURE ] release -> recognition %lld ms\n", static_cast<long long>(started));
        EXPECT_LT(started, kPromptMs) << "the recognition waits on nothing";
        return released;
    }

    // The field shows `fieldText` within `limitMs` of `since`.
    void expectPasted(const QString& fieldText, qint64 since, qint64 limitMs)
    {
        ASSERT_TRUE(waitUntil([&] { return target.showed(fieldText); }, 30000))
            << "the line edit has the text: " << target.output().toStdString()
            << "\nnotice: " << toastText().toStdString();
        const qint64 took = nowMs() - since;
        std::printf("[ FIGURE ] -> pasted %lld ms\n", static_cast<long long>(took));
        std::fflush(stdout);
        EXPECT_LT(took, limitMs) << qPrintable(fieldText);
    }

    // Three dictations, each pasted after its clean-up gives up; the second
    // starts while the first one's clean-up still waits.
    void dictateThreeTimes()
    {
        press(QStringLiteral("alpha"));
        const qint64 first = release();
        ASSERT_TRUE(waitUntil([&] { return app->viewModel().isStructuring(); }, kPromptMs))
            << "the clean-up waits on the model";
        press(QStringLiteral("bravo"));
        // Starting the next dictation pasted the first one as dictated.
        expectPasted(QStringLiteral("alpha"), first, kPasteLimitMs);
        expectPasted(QStringLiteral("alphabravo"), release(), kPasteLimitMs);
        EXPECT_TRUE(waitUntil([&] { return !app->hotKeyService().isHotKeyStopInFlight(); }));
        press(QStringLiteral("charlie"));
        expectPasted(QStringLiteral("alphabravocharlie"), release(), kPasteLimitMs);
    }
};

TEST_F(ShortcutDictationWithSlowModel, AServerThatNeverAnswersNeverDelaysADictation)
{
    startWithModelServer(
        test::ScriptedResponse::json(QByteArray("{}")).withDelayBeforeHeaders(std::chrono::minutes(10)));
    dictateThreeTimes();
}

TEST_F(ShortcutDictationWithSlowModel, AServerThatTricklesNeverDelaysADictation)
{
    startWithModelServer(test::ScriptedResponse::stream(
        std::vector<QByteArray>(600, QByteArray(" ")), std::chrono::seconds(1)));
    dictateThreeTimes();
}

// The panel's button stops the wait: the dictated text is pasted at once.
TEST_F(ShortcutDictationWithSlowModel, TheButtonOfThePanelSkipsTheCleanUp)
{
    startWithModelServer(
        test::ScriptedResponse::json(QByteArray("{}")).withDelayBeforeHeaders(std::chrono::minutes(10)));
    press(QStringLiteral("delta"));
    release();
    ASSERT_TRUE(waitUntil([&] { return app->viewModel().isStructuring(); }, kPromptMs));
    RecordingHeaderMicrophoneButton* button = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* candidate = qobject_cast<RecordingHeaderMicrophoneButton*>(widget);
            if (candidate && candidate->isVisible())
                button = candidate;
        }
        return button != nullptr;
    })) << "the panel shows its button";
    const qint64 clicked = nowMs();
    button->click();
    expectPasted(QStringLiteral("delta"), clicked, kPromptMs);
    EXPECT_FALSE(app->viewModel().isStructuring());
    EXPECT_EQ(app->viewModel().lastStructureFeedback(),
        LanguageModelTexts::organizeSkippedPastedOriginal(SettingsL10n::currentAppLanguage()));
}

TEST(ShortcutDictationWithSlowModelRun, PastesEveryDictationWithoutWaitingOnTheModelOnAPrivateX11Desktop)
{
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("ShortcutDictationWithSlowModel.*"), 3);
}

TEST(ShortcutDictationRun, DictatesThroughTheShortcutOnAPrivateX11Desktop)
{
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("ShortcutDictation.*"), 2);
}

TEST(ShortcutDictationArchivedRun, ArchivesEveryDictationOnAPrivateX11Desktop)
{
    PrivateX11Desktop::expectAllPassInside(
        QStringLiteral("ShortcutDictationArchived.*:ShortcutDictationArchivedWithModel.*"), 3);
}

TEST(ShortcutDictationRepeatedRun, PastesEveryDictationOnAPrivateX11Desktop)
{
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("ShortcutDictationRepeated.*"), 1);
}

// The application records through a real sound server here, one whose only
// microphone can be taken away and given back.
class ShortcutDictationWithoutMicrophone : public test::HeadlessPulseAudio, protected ShortcutDictationApp {
protected:
    void SetUp() override
    {
        if (PrivateX11Desktop::role() != PrivateX11Desktop::Role::desktop)
            GTEST_SKIP()
                << "runs inside the private desktop that ShortcutDictationWithoutMicrophoneRun starts";
        HeadlessPulseAudio::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        startTarget();
    }

    void TearDown() override { app.reset(); }

    static bool pactl(const QStringList& arguments)
    {
        QString output;
        const bool ran = test::runTool(QStringLiteral("pactl"), arguments, 15000, &output);
        if (!ran)
            ADD_FAILURE() << "pactl " << arguments.join(u' ').toStdString() << ": " << output.toStdString();
        return ran;
    }
};

TEST_F(ShortcutDictationWithoutMicrophone, ReleasingTheShortcutCancelsTheStartThatWaitsForAMicrophone)
{
    // The microphone is gone; only the outputs' monitors are left.
    ASSERT_TRUE(pactl({ QStringLiteral("unload-module"), QStringLiteral("module-remap-source") }));
    startApp(QStringLiteral("hold"), QStringLiteral("heard again"), true);

    ASSERT_TRUE(xdotool({ QStringLiteral("keydown"), QStringLiteral("ctrl+alt+k") }));
    ASSERT_TRUE(waitUntil([&] { return app->coordinator().captureSession().isWaitingForDevice(); }, 30000))
        << "without a microphone the start waits for one";
    EXPECT_TRUE(app->viewModel().isPreparingRecording());
    ASSERT_TRUE(xdotool({ QStringLiteral("keyup"), QStringLiteral("ctrl+alt+k") }));
    // The wait for a device lasts 30 s, longer than this wait.
    ASSERT_TRUE(waitUntil([&] {
        return !app->viewModel().isPreparingRecording() && !app->hotKeyService().isHotKeyStartInFlight();
    })) << "the release ends the start at once, not when the wait for a device runs out";
    EXPECT_FALSE(app->coordinator().captureSession().isWaitingForDevice());
    EXPECT_FALSE(app->coordinator().captureSession().hasPipeline());
    EXPECT_FALSE(app->coordinator().captureSession().shortLeaseToken().has_value());
    EXPECT_FALSE(app->hotKeyService().hotKeyOwnsCurrentRecording());
    EXPECT_EQ(app->viewModel().recordingState(), SessionStatus::error);
    // What the start shows when its wait for a device runs out.
    const QString failure = StartFailureCategories::userMessage(
        StartFailureCategory::timeoutWaiting, SettingsL10n::currentAppLanguage());
    EXPECT_TRUE(app->viewModel().lastErrorMessage().value_or(QString()).endsWith(failure))
        << app->viewModel().lastErrorMessage().value_or(QString()).toStdString();
    EXPECT_FALSE(target.showedAnyText());

    // The user dismisses the failure, back in the line edit.
    IntentSheetPresenter& sheets = app->intentSheets();
    ASSERT_TRUE(waitUntil([&] { return sheets.currentPrompt().has_value(); })) << "the failure is presented";
    QWidget* sheet = sheets.panel();
    ASSERT_NE(sheet, nullptr);
    QPushButton* ok = nullptr;
    for (QPushButton* button : sheet->findChildren<QPushButton*>())
        if (button->isDefault())
            ok = button;
    ASSERT_NE(ok, nullptr) << "the failure has a default button";
    ASSERT_TRUE(waitUntil([&] { return ok->isVisible(); }));
    const QPoint center = ok->mapToGlobal(ok->rect().center());
    ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QString::number(center.x()),
        QString::number(center.y()), QStringLiteral("click"), QStringLiteral("1") }));
    ASSERT_TRUE(waitUntil([&] { return !sheets.currentPrompt().has_value(); }))
        << "its button dismisses the failure";
    ASSERT_TRUE(waitUntil([&] { return activeWindowProcess() == target.processIdentifier(); }))
        << "the target window has the focus again";

    // The microphone comes back, and the next dictation records through it.
    ASSERT_TRUE(pactl({ QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
        QStringLiteral("master=feed.monitor"), QStringLiteral("source_name=mic") }));
    ASSERT_TRUE(pactl({ QStringLiteral("set-default-source"), QStringLiteral("mic") }));
    dictateHeld(QStringLiteral("heard again"));
}

TEST(ShortcutDictationWithoutMicrophoneRun, CancelsAStartWithoutMicrophoneOnAPrivateX11Desktop)
{
    PrivateX11Desktop::expectAllPassInside(QStringLiteral("ShortcutDictationWithoutMicrophone.*"), 1);
}

} // namespace
} // namespace velmora
