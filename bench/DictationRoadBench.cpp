// Times the road of a short dictation from the start key to capture-ready
// and from the stop key to the paste keystroke, in-process: the whole application as it starts, with a
// microphone that records at once, a recogniser that answers at once and a
// desktop whose focused text field takes every paste. What remains is the
// application's own time. Prints start → capture ready and stop → paste
// posted p50/p90 and the median of each stage, from the dictation's start and
// stop stage times.
//
// Usage: velmora_dictation_road_bench [dictations]   (default 40)
//        velmora_dictation_road_bench --first-after-start [rounds] [dictations]
//                                                    (default 5 rounds of 4)
// Runs headless (offscreen) in a throwaway home folder. The second form starts
// a fresh application (a process and a home of its own) for each round and
// prints stop -> paste verified of the first dictation after each start
// beside the later ones'.

#include "VelmoraTrovik/app/TrovikApp.h"
#include "VelmoraTrovik/delivery/DeliveryDesktop.h"
#include "VelmoraTrovik/delivery/Pasteboard.h"
#include "VelmoraTrovik/audio/CapturePipeline.h"
#include "VelmoraTrovik/dictation/DictationStageTimes.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "VelmoraTrovik/dictation/ShortDictationController.h"
#include "VelmoraTrovik/hotkeys/HotKeyPlatform.h"
#include "VelmoraTrovik/recognition/ShortDictationRecognizer.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/CredentialStore.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace {

using namespace velmora;

// Two made-up process numbers that must differ: the editor is the paste target, the other one
// stands for this application. The desktop below knows only the editor and answers for no other
// process.
constexpr qint32 kEditorPID = 4242;
constexpr qint32 kOwnPID = 1000;

// ---- the desktop: one editor in front, its text field focused

class Element final : public AccessibilityElement {
public:
    // Role and process are fixed for life; only the text and the relations change from outside.
    Element(AccessibleRole role, qint32 pid) : m_role(role), m_pid(pid) { }
    std::optional<qint32> processIdentifier() const override { return m_pid; }
    std::expected<AccessibleRole, AXError> role() const override { return m_role; }
    std::expected<AccessibleTarget, AXError> target() const override
    {
        AccessibleTarget t;
        t.role = m_role;
        t.isEnabled = true;
        // Only the text field is editable, so of the four elements it alone offers itself for
        // text.
        if (m_role == AccessibleRole::textField)
            t.isEditable = true;
        return t;
    }
    std::expected<QString, AXError> value() const override
    {
        // The window and the application have no text of their own and say so with an error
        // instead of an empty value.
        if (m_role != AccessibleRole::textField)
            return std::unexpected(AXError::attributeUnsupported);
        return text;
    }
    AXElementRef related(AccessibleRelation relation) const override
    {
        // A relation that was not wired gives null, which is how an element without a parent or
        // window answers.
        const auto it = relations.find(relation);
        return it == relations.end() ? nullptr : it->second;
    }
    std::optional<bool> exposesElementTree() const override { return true; }
    AXError exposeElementTree() override { return AXError::success; }
    AXError focus() override { return AXError::success; }
    AXError raise() override { return AXError::success; }
    AXError makeMain() override { return AXError::success; }
    AXError makeFrontmost() override { return AXError::success; }
    AXError focusWindow(const AXElementRef&) override { return AXError::success; }
    void setMessagingTimeout(double) override { }
    // Sameness is the address. This works because Desktop keeps one object per element and hands
    // out that same object on each request.
    bool isSameElement(const AccessibilityElement& other) const override { return &other == this; }

    // The paste lands here and value() reads it back, so the application can check through the
    // accessibility interface that its text has arrived.
    QString text;
    // These are owning references. They run from system and application to field and window, and
    // from field to window, with none leading back. A link from the window to the field would
    // close a cycle and keep both alive for good.
    std::map<AccessibleRelation, AXElementRef> relations;

private:
    AccessibleRole m_role;
    qint32 m_pid;
};

// Holds at most one plain text. Each clearing or writing raises the change count, even when the
// content stays the same, so a reader can tell that someone touched the clipboard.
class Clipboard final : public Pasteboard {
public:
    qint64 changeCount() const override { return m_count; }
    QList<QStringList> itemTypes() const override
    {
        return m_text ? QList<QStringList> { { QStringLiteral("text/plain") } } : QList<QStringList> {};
    }
    // The requested type is not looked at: item 0 gives the text as UTF-8 under any type name, and
    // other items give nothing.
    std::optional<QByteArray> data(qsizetype item, const QString&) const override
    {
        if (item != 0 || !m_text)
            return std::nullopt;
        return m_text->toUtf8();
    }
    void clearContents() override
    {
        m_text.reset();
        ++m_count;
    }
    // Only the first entry of the first item is kept, read as UTF-8 whatever its type. An empty
    // list leaves the clipboard empty but still counts as a change and succeeds.
    bool writeItems(const QList<PasteboardItem>& items) override
    {
        m_text.reset();
        if (!items.isEmpty() && !items.front().entries.isEmpty())
            m_text = QString::fromUtf8(items.front().entries.front().data);
        ++m_count;
        return true;
    }
    std::optional<QString> string() const override { return m_text; }
    bool setString(const QString& text) override
    {
        m_text = text;
        ++m_count;
        return true;
    }

private:
    std::optional<QString> m_text;
    qint64 m_count = 1;
};

class Desktop final : public DeliveryDesktop {
public:
    // Wires the tree once. The application and the system-wide element both name the same field as
    // focused, and the field gives the window as its window and its parent, so each way of looking
    // up the focus leads to one place.
    Desktop()
    {
        m_app->relations[AccessibleRelation::focusedElement] = m_field;
        m_app->relations[AccessibleRelation::focusedWindow] = m_window;
        m_field->relations[AccessibleRelation::window] = m_window;
        m_field->relations[AccessibleRelation::parent] = m_window;
        m_system->relations[AccessibleRelation::focusedElement] = m_field;
    }
    qint32 currentProcessIdentifier() const override { return kOwnPID; }
    bool isAccessibilityTrusted() const override { return true; }
    std::optional<RunningApplicationInfo> runningApplication(qint32 pid) const override
    {
        if (pid != kEditorPID)
            return std::nullopt;
        return RunningApplicationInfo { kEditorPID, QStringLiteral("org.example.editor"),
            QStringLiteral("Editor"), false, false };
    }
    std::optional<RunningApplicationInfo> frontmostApplication() const override
    {
        // The editor is in front at all times. Unhiding and activating report success and change
        // nothing, so no time goes into waiting for a window.
        return runningApplication(kEditorPID);
    }
    bool unhideApplication(qint32) override { return true; }
    bool activateApplication(qint32) override { return true; }
    AXElementRef applicationElement(qint32 pid) override { return pid == kEditorPID ? m_app : nullptr; }
    AXElementRef systemWideElement() override { return m_system; }
    std::optional<QList<OnScreenWindowInfo>> onScreenWindows() const override
    {
        // The window belongs to the editor's process number, matching the frontmost application.
        return QList<OnScreenWindowInfo> { { kEditorPID, 0, 1.0, QRectF(0, 0, 800, 600) } };
    }
    // The same object each time, so its change count carries on from one dictation to the next.
    std::shared_ptr<Pasteboard> generalPasteboard() override { return m_clipboard; }
    // The editor takes the keystroke at once: the clipboard lands in the field.
    KeyEventPostOutcome postKeyEvents(qint32 pid, const QList<PasteShortcutStep>&) override
    {
        // A keystroke for any other process is refused and leaves the field untouched.
        if (pid != kEditorPID)
            return KeyEventPostOutcome::targetNotActive;
        // The text is appended, so the field grows with each dictation and main can tell a paste
        // by comparing before and after. An empty clipboard still reports a posted keystroke but
        // adds nothing, and main counts that dictation as not pasted.
        m_field->text += m_clipboard->string().value_or(QString());
        return KeyEventPostOutcome::posted;
    }
    const QString& fieldText() const { return m_field->text; }

private:
    std::shared_ptr<Element> m_app = std::make_shared<Element>(AccessibleRole::application, kEditorPID);
    std::shared_ptr<Element> m_window = std::make_shared<Element>(AccessibleRole::window, kEditorPID);
    std::shared_ptr<Element> m_field = std::make_shared<Element>(AccessibleRole::textField, kEditorPID);
    std::shared_ptr<Element> m_system = std::make_shared<Element>(AccessibleRole::other, 0);
    std::shared_ptr<Clipboard> m_clipboard = std::make_shared<Clipboard>();
};

// No global shortcut: the benchmark drives the controller itself.
class NoHotKeys final : public HotKeyPlatform {
public:
    // The callbacks passed to this class are dropped, so no key event can start or stop a
    // dictation while one is being timed.
    int installHotKeyHandler(SystemHotKeyCallback) override { return 0; }
    void removeHotKeyHandler() override { }
    int registerHotKey(const HotKeySpec&, quint32) override { return 0; }
    void unregisterHotKey(quint32) override { }
    bool isAccessibilityTrusted() override { return true; }
    bool isListenEventAccessGranted() override { return true; }
    bool createEventTap(HotKeyTapKind, TapCallback) override { return false; }
    bool enableEventTap() override { return false; }
    void removeEventTap() override { }
    bool addKeyboardMonitor(
        MonitorSlot, MonitorCallback, std::function<bool(const HotKeyMonitorEvent&)>) override
    {
        return true;
    }
    void removeKeyboardMonitor(MonitorSlot) override { }
    std::bitset<128> keysDown() override { return {}; }
    quint64 sessionFlags() override { return 0; }
    bool isMiddleButtonDown() override { return false; }
};

class NoKeyring final : public CredentialStore {
public:
    // A successful read that found nothing, which is different from a failed one. Writing and
    // removing also succeed but store nothing, so the run does not touch the user's keyring.
    Result<std::optional<QString>> read(const QString&) override { return std::optional<QString> {}; }
    Result<void> write(const QString&, const QString&) override { return {}; }
    Result<void> remove(const QString&) override { return {}; }
};

// ---- the microphone and the recogniser

// One second of 16 kHz mono silence as a WAV file.
QByteArray silentWav()
{
    // Each sample takes two bytes, which makes 32,000 bytes for the second.
    constexpr quint32 rate = 16000;
    constexpr quint32 bytes = rate * 2;
    QByteArray wav;
    QDataStream out(&wav, QIODevice::WriteOnly);
    // QDataStream writes big-endian unless told otherwise, while WAV numbers are little-endian.
    out.setByteOrder(QDataStream::LittleEndian);
    // writeRawData puts down the bare letters; the stream operator would add a length in front of
    // them.
    out.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own first eight bytes: 4 for "WAVE", 24 for the format chunk, 8
    // for the data heading and 32,000 of samples make 32,036.
    out << quint32(36 + bytes);
    out.writeRawData("WAVEfmt ", 8);
    // Format chunk of 16 bytes: PCM, one channel, 16,000 samples a second, 32,000 bytes a second,
    // two bytes per frame, 16 bits. The integer widths are part of the layout, so the casts must
    // stay.
    out << quint32(16) << quint16(1) << quint16(1) << rate << quint32(rate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << bytes;
    // Goes straight into the array, past the stream, so it must follow the last stream write.
    wav.append(QByteArray(bytes, '\0'));
    return wav;
}

// Of all the callbacks it is offered it keeps only the first-buffer one, which carries the
// dictation to capture-ready. Levels, audio buffers, sinks and voice detection get nothing.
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
        // The first buffer comes a turn of the main event loop later, as
        // from a microphone that records at once (start runs on a pool
        // thread).
        m_buffers = 0;
        // Queued, so start() returns before the callback runs, and the callback runs on the main
        // thread even when start() was called from another. The microphone must still exist when
        // its turn comes.
        QMetaObject::invokeMethod(
            qApp,
            [this] {
                // Set before the callback, so that code asking for the buffer count from within it
                // already sees audio.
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
        // Written anew at each stop, and opening for writing empties the earlier recording. If the
        // file can't be opened the caller gets no path.
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly))
            return std::nullopt;
        file.write(silentWav());
        return m_path;
    }
    int buffersReceivedSinceStart() const override { return m_buffers; }

private:
    QString m_path;
    std::function<void()> m_firstBuffer;
    int m_buffers = 0;
};

// A local model that answers at once, so the heavy-work lane is on the road.
class InstantRecognizer final : public ShortDictationRecognizer {
public:
    QString identifier() const override { return QStringLiteral("whisper"); }
    QString modelIdentity() const override { return QStringLiteral("ggml-small"); }
    RecognitionRuntimeProfile runtimeProfile() const override
    {
        RecognitionRuntimeProfile profile;
        // Joins the identifier and the model identity given above; keep the three in step.
        profile.runtimeIdentity = QStringLiteral("whisper:ggml-small");
        profile.resourceType = RecognitionRuntimeResourceType::localHeavyModel;
        return profile;
    }
    std::optional<double> recognitionTimeLimit() const override { return 10.0; }
    bool isAvailableForRecognition() const override { return true; }
    QCoro::Task<RecognitionOutcome> recognize(ShortDictationRecognitionRequest) const override
    {
        // Must not be empty, because main recognises a paste by the field having changed.
        co_return RecognitionOutcome::makeText(QStringLiteral("the quick brown fox "));
    }
    // Offers no session prepared ahead.
    PreparedSessionPtr makePreparedRecognitionSession() const override { return nullptr; }
};

// ---- driving and reporting

bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    // Tests the condition before handling events, so one that already holds returns at once. The
    // events must be handled here because the microphone's first buffer and other queued calls run
    // only when the main loop turns. Returns false once the time is up.
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = std::size_t(p * double(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

} // namespace

// Each round a fresh process; its lines "first <ms>" and "later <ms>" are
// gathered.
int firstAfterStart(const char* self, int rounds, int dictations)
{
    std::vector<double> first;
    std::vector<double> later;
    for (int round = 0; round < rounds; ++round) {
        // Runs in a parent that has no QApplication; the blocking wait below needs no event loop.
        QProcess child;
        // The child's errors go straight to the terminal while its standard output stays here to
        // be read.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(
            QString::fromLocal8Bit(self), { QStringLiteral("--one-start"), QString::number(dictations) });
        // Also catches a child that could not start or took over two minutes. One failed round
        // ends the whole run, including a child that returns 2 because a dictation was not pasted.
        if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit
            || child.exitCode() != 0) {
            std::fprintf(stderr, "round %d failed\n", round);
            return 1;
        }
        // Lines that are not exactly a known word and a number are passed over, among them the
        // empty piece after the last line break.
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 2 && parts[0] == "first")
                first.push_back(parts[1].toDouble());
            else if (parts.size() == 2 && parts[0] == "later")
                later.push_back(parts[1].toDouble());
        }
    }
    std::printf("%d fresh starts, stop -> paste verified:\n", rounds);
    std::printf("  first dictation after start: p50 %.1f ms, p90 %.1f ms\n", percentile(first, 0.5),
        percentile(first, 0.9));
    std::printf("  later dictations:            p50 %.1f ms, p90 %.1f ms\n", percentile(later, 0.5),
        percentile(later, 0.9));
    // A child can succeed without a "first" line when its paste was posted but has no verified
    // time. The count shows that, and the result is 2.
    return first.size() == std::size_t(rounds) ? 0 : 2;
}

int main(int argc, char** argv)
{
    // The parent leaves here, before a home folder or an application is made; each child makes its
    // own. The default is 5 rounds of 4, which gives 5 first and 15 later times.
    if (argc > 1 && std::string_view(argv[1]) == "--first-after-start")
        return firstAfterStart(argv[0], argc > 2 ? std::max(1, std::atoi(argv[2])) : 5,
            argc > 3 ? std::max(2, std::atoi(argv[3])) : 4);
    // One fresh start whose first dictation counts too (a round of the above).
    const bool oneStart = argc > 1 && std::string_view(argv[1]) == "--one-start";
    // The loop below runs from 0 to this number inclusive. A round asked for 4 dictations
    // therefore stores 3 and does 4, while the normal form stores 40 and does 41, the first
    // uncounted.
    const int dictations = oneStart ? std::max(2, std::atoi(argc > 2 ? argv[2] : "4")) - 1
                                    : (argc > 1 ? std::max(1, std::atoi(argv[1])) : 40);

    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    // Must happen before the application objects exist, so that the paths they look up lead into
    // the throwaway folder and not to the user's own settings.
    for (const char* name :
        { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
        qputenv(name, home.path().toUtf8());
    // A platform chosen in the environment is kept, so the run can also be watched on a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    auto desktop = std::make_shared<Desktop>();
    const QString recording = home.filePath(QStringLiteral("dictation.wav"));
    auto recognizer = std::make_shared<InstantRecognizer>();

    // Everything that would reach real hardware, keys or credentials is replaced through these
    // options. The desktop is shared because main reads its field; the hot keys and the credential
    // store are handed over entirely.
    TrovikApp::Options options;
    options.deliveryDesktop = desktop;
    options.hotKeyPlatform = std::make_unique<NoHotKeys>();
    options.credentialStore = std::make_unique<NoKeyring>();
    options.coordinatorEnvironment.warmupPlatformSpeech = [](DeliveryEngine, const QString&) {};
    options.coordinatorEnvironment.readInputFormat = [] {
        return InputFormatSnapshot { QStringLiteral("bench microphone"), 48000, 1, true, true };
    };
    // Each call makes a new microphone, and all of them write to the same path. The path is
    // captured by value, so the factory does not depend on main's variable.
    options.coordinatorEnvironment.pipelineFactory
        = [recording] { return std::make_shared<InstantMicrophone>(recording); };
    options.coordinatorEnvironment.shortDictationRecognizerResolver
        = [recognizer](const AppSettings&) { return recognizer; };
    // The recording is silent; the verdict of a spoken one stands in.
    options.coordinatorEnvironment.analyzeSpeechEvidence
        = [](QString) -> QCoro::Task<ShortCaptureSpeechEvidence> {
        ShortCaptureSpeechEvidence evidence;
        evidence.verdict = ShortCaptureSilenceVerdict::notSilent;
        co_return evidence;
    };
    // Declared after the home folder, the QApplication and the desktop, so it is destroyed before
    // them.
    TrovikApp app(std::move(options));
    // Set before the first start, so the uncounted dictation runs under the same settings as the
    // measured ones.
    app.appSettings().setPostDictationActionStorage(QStringLiteral("pasteRaw"));
    app.appSettings().setAutoCopyOnExport(true);
    ShortDictationController& controller = app.shortDictation();
    RecordingViewModel& viewModel = app.viewModel();

    std::vector<double> toPosted;
    std::vector<double> toVerified;
    std::map<DictationStage, std::vector<double>> steps;
    std::vector<double> toReady;
    std::map<DictationStartStage, std::vector<double>> startSteps;
    int failures = 0;
    // The first dictation loads what a fresh process loads once; it is not counted.
    for (int i = 0; i <= dictations; ++i) {
        auto starting = controller.startRecording();
        // Waits with the event loop running, which lets queued calls through while the task is in
        // progress.
        const bool started = QCoro::waitFor(std::move(starting));
        // A successful start is not yet capture-ready, since the first buffer arrives by a queued
        // call. Failing here ends the run with 1, whereas a missing paste later is only counted.
        if (!started || !runUntil([&] { return app.coordinator().captureSession().hasReachedCaptureReady(); }, 30000)) {
            std::fprintf(stderr, "dictation %d did not start\n", i);
            return 1;
        }
        const DictationStartStageTimes& start = app.sessionState().startStageTimes();
        if (i > 0) {
            if (const std::optional<double> ready = start.sinceKeyMs(DictationStartStage::captureReady))
                toReady.push_back(*ready);
            // Starts at 1 because stage 0 has no stage before it. A step without a time is left
            // out and not entered as zero, so the stages can have different numbers of samples.
            for (std::size_t s = 1; s < kDictationStartStageCount; ++s) {
                if (const std::optional<double> step = start.stepMs(DictationStartStage(s)))
                    startSteps[DictationStartStage(s)].push_back(*step);
            }
        }
        // A short utterance.
        runUntil([] { return false; }, 100);
        // Taken just before the stop. The field still holds the earlier dictations, so the test
        // below is for a change and not for a certain text.
        const QString before = desktop->fieldText();
        auto stopping = controller.handOverStop();
        QCoro::waitFor(std::move(stopping));
        // The stop task can end before the delivery does, so this waits for idle. Its result is
        // not used: after five seconds the check on the paste decides.
        runUntil([&] { return viewModel.status() == RecordingStatus::idle; }, 5000);
        const DictationStageTimes& times = app.sessionState().stageTimes();
        const std::optional<double> posted = times.sinceKeyMs(DictationStage::keystrokePosted);
        // Both must hold: a time for the posted keystroke and a changed field. The time alone
        // would let an empty paste through.
        if (!posted || desktop->fieldText() == before) {
            ++failures;
            std::fprintf(stderr, "dictation %d: not pasted (%s)\n", i, qPrintable(times.summary()));
            continue;
        }
        if (oneStart) {
            // The parent reads these lines, so the word, the single blank and the number form a
            // fixed format. Anything else printed in this mode should go to the error stream.
            if (const std::optional<double> verified = times.sinceKeyMs(DictationStage::pasteVerified))
                std::printf("%s %.2f\n", i == 0 ? "first" : "later", *verified);
            continue;
        }
        // Comes after the paste check, so a first dictation that fails still counts as a failure
        // although its times are not used.
        if (i == 0)
            continue;
        toPosted.push_back(*posted);
        // Posted and verified are gathered separately, because a paste may be posted without a
        // verified time.
        if (const std::optional<double> verified = times.sinceKeyMs(DictationStage::pasteVerified))
            toVerified.push_back(*verified);
        for (std::size_t s = 1; s < kDictationStageCount; ++s) {
            if (const std::optional<double> step = times.stepMs(DictationStage(s)))
                steps[DictationStage(s)].push_back(*step);
        }
    }

    // No summary in this mode, as standard output belongs to the parent. The exit code tells it
    // whether each dictation was pasted.
    if (oneStart)
        return failures == 0 ? 0 : 2;
    // The failures may include the uncounted first dictation, so the two numbers can add up to one
    // more than was asked for.
    std::printf("dictations: %zu measured (%d not pasted)\n", toPosted.size(), failures);
    std::printf("start -> capture ready: p50 %.1f ms, p90 %.1f ms\n", percentile(toReady, 0.5),
        percentile(toReady, 0.9));
    std::printf("start stage (median ms from the previous stage reached):\n");
    // The map is ordered by the stage's enum value, so the stages print in the order they are
    // declared.
    for (const auto& [stage, values] : startSteps)
        std::printf("  %-22s %7.2f\n", qPrintable(toString(stage)), percentile(values, 0.5));
    std::printf("stop -> paste posted: p50 %.1f ms, p90 %.1f ms\n", percentile(toPosted, 0.5),
        percentile(toPosted, 0.9));
    std::printf("stop -> paste verified: p50 %.1f ms, p90 %.1f ms\n", percentile(toVerified, 0.5),
        percentile(toVerified, 0.9));
    std::printf("stage (median ms from the previous stage reached):\n");
    // Each figure is the median of its own stage, so the column need not add up to the p50 printed
    // above it.
    for (const auto& [stage, values] : steps)
        std::printf("  %-22s %7.2f\n", qPrintable(toString(stage)), percentile(values, 0.5));
    return failures == 0 ? 0 : 2;
}
