/*
 * Lets a test hand a finished recording to the final recognition and follow the request to its
 * delivered text in virtual time. A test builds an input, passes it to kickOff, drains the event
 * loop with settle, then reads the request by its identifier or asks deliverable for the text. The
 * outcome, the verdict and the clock are shared members read while the coroutines run, so a test
 * sets them before the step that uses them. The fakes record calls, deletions and toasts, which is
 * how side effects are checked.
 */
#pragma once

// The final recognition and the delivery decision of a stopped dictation,
// built directly over fakes for the stop and delivery tests: a virtual clock,
// a scripted recogniser and prepared session, a speech verdict chosen by the
// test, and a real view model over the published state.

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/speech/SpeechRecognizerBackend.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/dictation/DeliverableRequestState.h"
#include "VelmoraTrovik/dictation/DeliveryRequestInput.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "VelmoraTrovik/dictation/ShortDictationDeliveryDecision.h"
#include "VelmoraTrovik/dictation/ShortDictationFinalRecognition.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/resources/MemoryMonitor.h"
#include "VelmoraTrovik/resources/ProductSessionLease.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "support/FakeClock.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora::test {

using namespace std::chrono_literals;

// Answers with the outcome the test sets, at once or when the test releases it.
class ScriptedRecognizer final : public ShortDictationRecognizer {
public:
    QString id = QStringLiteral("whisper");
    // Platform speech stays out of the scheduler's heavy lane; a test sets localHeavyModel here to
    // send the recognition through it.
    RecognitionRuntimeResourceType resource = RecognitionRuntimeResourceType::systemSpeech;
    // In seconds. Empty means the recogniser names no limit of its own; the request it receives
    // still carries a deadline.
    std::optional<double> timeLimit;
    RecognitionOutcome outcome = RecognitionOutcome::makeText(QStringLiteral("recognised text"));
    // When set, recognition waits for it.
    std::optional<OneShot<RecognitionOutcome>> gate;
    // Mutable, as is the list below, because recognize() is const in the interface and still has
    // to record its calls.
    mutable int calls = 0;
    mutable std::vector<ShortDictationRecognitionRequest> requests;

    QString identifier() const override { return id; }
    QString modelIdentity() const override { return QStringLiteral("model-x"); }
    RecognitionRuntimeProfile runtimeProfile() const override
    {
        RecognitionRuntimeProfile profile;
        // With the default id this is "whisper:model-x", so changing id changes the identifier and
        // the runtime identity together.
        profile.runtimeIdentity = id + QStringLiteral(":model-x");
        profile.resourceType = resource;
        return profile;
    }
    std::optional<double> recognitionTimeLimit() const override { return timeLimit; }
    bool isAvailableForRecognition() const override { return true; }
    QCoro::Task<RecognitionOutcome> recognize(ShortDictationRecognitionRequest request) const override
    {
        // Recorded before any waiting, so a test can see that the recognition has started while
        // the gate still holds it.
        ++calls;
        requests.push_back(request);
        if (gate) {
            // Copied out of the member before suspending: a test may put a new gate in place for
            // the next request while this one keeps waiting on its own.
            const OneShot<RecognitionOutcome> wait = *gate;
            co_return co_await wait.wait();
        }
        co_return outcome;
    }
    PreparedSessionPtr makePreparedRecognitionSession() const override { return nullptr; }
};

// Counts every way the session is settled.
class ScriptedPreparedSession final : public ShortDictationPreparedRecognitionSession {
public:
    ShortDictationPreparedRecognitionResult answer = ShortDictationPreparedRecognitionResult::terminal(
        RecognitionOutcome::makeText(QStringLiteral("warm text")));
    // Runs inside recognize(), before the answer (e.g. to let time pass).
    std::function<void()> onRecognize;
    int recognizeCalls = 0;
    std::vector<bool> finishes; // keepWarm of each finishRecognition
    int shutdowns = 0;
    int exitWaits = 0;

    // The three ways to let a session go are added up, so 1 means settled once. Finishes { true }
    // plus one shutdown would give 2, and a session nobody released gives 0.
    int settleCount() const { return int(finishes.size()) + shutdowns + exitWaits; }

    bool isReadyForRecognition() const override { return true; }
    std::optional<quint64> estimatedPeakResidentBytes() const override { return std::nullopt; }
    void warmUp() override { }
    QCoro::Task<ShortDictationPreparedRecognitionResult> recognize(
        ShortDictationRecognitionRequest, PartialCallback) override
    {
        ++recognizeCalls;
        if (onRecognize)
            onRecognize();
        co_return answer;
    }
    void shutdown() override { ++shutdowns; }
    void deferStructureWarmupUntilExit(std::shared_ptr<StructureWarmup::RecognitionHold>) override { }
    QCoro::Task<> shutdownAndWaitForExit() override
    {
        ++exitWaits;
        co_return;
    }
    QCoro::Task<> finishRecognition(bool keepWarm) override
    {
        finishes.push_back(keepWarm);
        co_return;
    }
};

class CoordinatorStopFixture {
public:
    CoordinatorStopFixture()
        : defaults(dir.filePath(QStringLiteral("defaults.plist")), clock)
        , settings(defaults)
        , monitor(MemoryThresholds::startup(), clock)
        , scheduler(clock)
        , pool(0, false, clock)
        , sampleRecorder(dir.filePath(QStringLiteral("samples")), clock)
    {
        RecordingSessionState::Services services;
        services.clock = &clock;
        publishedState = std::make_unique<RecordingSessionState>(services);
        recognizer = std::make_shared<ScriptedRecognizer>();

        ShortDictationFinalRecognition::Operations operations;
        operations.clock = &clock;
        operations.sampleRecorder = &sampleRecorder;
        operations.scheduler = &scheduler;
        operations.warmPool = &pool;
        // The path is noted before the removal, so a request to delete a file that is already gone
        // is still counted, although QFile::remove then returns false.
        operations.deleteDeliveryAudio = [this](const QString& path) {
            deletedAudio.push_back(path);
            return QFile::remove(path);
        };
        // Reads the verdict when the analysis runs, not when the fixture is built, and ignores the
        // path, so the content of the file has no influence.
        operations.analyzeSpeechEvidence = [this](QString) -> QCoro::Task<ShortCaptureSpeechEvidence> {
            ++analyses;
            ShortCaptureSpeechEvidence evidence;
            evidence.verdict = verdict;
            co_return evidence;
        };
        operations.presentToast = [this](const QString& text, double seconds) {
            toasts.push_back({ text, seconds });
        };
        // The recognition below takes the decision by reference, so the decision must exist first;
        // both write to the same published state that the view model reads.
        decision = std::make_unique<ShortDictationDeliveryDecision>(requests, sampleRecorder, *publishedState);
        recognition = std::make_unique<ShortDictationFinalRecognition>(
            std::move(operations), requests, *decision, settings, *publishedState);
        viewModel = std::make_unique<RecordingViewModel>(*publishedState, nullptr, &SettingsL10n::currentAppLanguage);
    }

    ~CoordinatorStopFixture()
    {
        // The recognition goes while the clock, the scheduler and the pool still exist, and the
        // drain after it lets work that is already queued run before those members are destroyed
        // too.
        recognition.reset();
        settle();
    }

    // A closed recording on disk.
    QString recording()
    {
        // The counter gives each recording its own name, dictation-1.wav, then dictation-2.wav, so
        // two requests in one test never share a file and a deletion can be tied to its request.
        const QString path = dir.filePath(QStringLiteral("dictation-%1.wav").arg(++recordings));
        QFile file(path);
        // Four bytes are enough, since neither the scripted recogniser nor the scripted analysis
        // reads the audio. The file is closed when the function returns.
        if (file.open(QIODevice::WriteOnly))
            file.write("RIFF");
        return path;
    }

    // Each call writes a new recording. A test changes the returned value, for instance to add a
    // prepared session, before it passes it to kickOff.
    DeliveryRequestInput input(const QString& frozenStreaming = QStringLiteral("live text"),
        PostDictationAction action = PostDictationAction::pasteRaw)
    {
        DeliveryRequestInput in;
        in.recognizer = recognizer;
        in.frozenStreaming = frozenStreaming;
        in.appleFallbackSource = DeliverySource::appleFinal;
        in.duration = 4;
        in.audioFileURL = recording();
        in.postDictationAction = action;
        in.rawDeliveryWaitStartedAt = clock.monotonicSeconds();
        return in;
    }

    // Creates the request and returns its identifier.
    QString kickOff(const DeliveryRequestInput& in)
    {
        recognition->kickOffReRecognition(in);
        // Read straight after the call, before another request can take the place of the last one.
        // The request must therefore be registered by the time kickOffReRecognition returns.
        return *recognition->lastDeliveryRequestID();
    }

    const DeliverableRequestState& state(const QString& requestID) const
    {
        // The identifier must belong to a known request, as the lookup result is dereferenced
        // directly. The reference shows later changes, so a test can take it once and read it
        // again after more work has run.
        return *recognition->deliverableRequest(requestID);
    }

    RecordingViewModel::DeliveryObservationContext context(const QString& requestID) const
    {
        return state(requestID).observation;
    }

    // Runs queued main-thread work without moving the clock.
    static void settle() { velmora::test::drainEvents(); }

    // Moves the clock in small steps, letting the event loop run between them.
    void advance(Clock::Duration total, Clock::Duration step = 10ms)
    {
        // Drained before time moves, so that coroutines already queued can start their waits at
        // the current time.
        settle();
        for (Clock::Duration done {}; done < total; done += step) {
            // The last step is cut to what is left: 25 ms in steps of 10 ms moves the clock by 10,
            // 10 and 5.
            clock.advance(std::min(step, total - done));
            settle();
        }
    }

    // Starts the coroutine and steps the clock until it has an answer.
    template <class T>
    std::optional<T> runFor(QCoro::Task<T> task, Clock::Duration limit = 400s, Clock::Duration step = 10ms)
    {
        // Shared with the driving coroutine, so an answer that arrives after the limit is still
        // written to living memory and not to a finished stack frame.
        auto answer = std::make_shared<std::optional<T>>();
        // Takes what it needs as parameters and captures nothing: parameters live in the coroutine
        // frame, while captures would live in the lambda object.
        auto drive = [](QCoro::Task<T> inner, std::shared_ptr<std::optional<T>> into) -> QCoro::Task<> {
            *into = co_await std::move(inner);
        };
        auto running = drive(std::move(task), answer);
        settle();
        // Ends at the first answer. Without one, the default limit of 400 s in steps of 10 ms
        // allows 40,000 rounds, and the result stays empty.
        for (Clock::Duration done {}; !*answer && done < limit; done += step) {
            clock.advance(step);
            settle();
        }
        return *answer;
    }

    QString deliverable(const QString& requestID, const QString& fallback)
    {
        return runFor(recognition->deliverableText(context(requestID), fallback))
            .value_or(QStringLiteral("<none>"));
    }

    // Members are constructed in this order: the ones below take paths from the directory and are
    // given the clock, so these two come first and are destroyed last.
    QTemporaryDir dir;
    FakeClock clock;
    UserDefaults defaults;
    AppSettings settings;
    MemoryMonitor monitor;
    ProductSessionLease lease;
    LocalHeavyTaskScheduler scheduler;
    ShortDictationWarmRecognizerPool pool;
    SessionSampleRecorder sampleRecorder;
    GateFileManager files { [] { return AppLanguage::en; } };
    std::unique_ptr<RecordingSessionState> publishedState;
    std::unique_ptr<RecordingViewModel> viewModel;
    // The final recognition and the decision it leaves each request to,
    // built directly; the recognition goes before the decision and the
    // requests it uses.
    DeliverableRequests requests;
    std::unique_ptr<ShortDictationDeliveryDecision> decision;
    std::unique_ptr<ShortDictationFinalRecognition> recognition;
    std::shared_ptr<ScriptedRecognizer> recognizer;

    // The default lets a recording with blank live text go on to the recogniser; a test has to ask
    // for silence.
    ShortCaptureSilenceVerdict verdict = ShortCaptureSilenceVerdict::notSilent;
    int analyses = 0;
    int recordings = 0;
    std::vector<QString> deletedAudio;
    std::vector<std::pair<QString, double>> toasts;
};

} // namespace velmora::test
