#pragma once

#include "CoordinatorTestEnvironment.h"
#include "VelmoraBase/defaults/UserDefaults.h"
#include "VelmoraBase/speech/SpeechRecognizerBackend.h"
#include "VelmoraTrovik/audio/StartFailureCategory.h"
#include "VelmoraTrovik/audio/TrovikError.h"
#include "VelmoraTrovik/delivery/DeliveryCommitCoordinator.h"
#include "VelmoraTrovik/dictation/RecordingViewModel.h"
#include "VelmoraTrovik/dictation/TrovikRecordingCoordinator.h"
#include "VelmoraTrovik/llm/ShortDictationTextProcessing.h"
#include "VelmoraTrovik/resources/MemoryMonitor.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/SettingsL10n.h"
#include "support/FakeClock.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora::test {

// Everything the view model wrote to the sample journal, in order.
struct RecordedJournal {
    struct Event {
        QString name;
        std::optional<QString> requestID;
        std::optional<QString> sampleDirectory;
        JsonObject payload;
    };
    std::vector<std::pair<JsonObject, std::optional<QString>>> batches;
    std::vector<Event> events;
    QStringList retiredScopes;
    int registeredScopes = 0;

    QStringList eventNames() const
    {
        QStringList names;
        for (const Event& event : events)
            names.append(event.name);
        return names;
    }
    const Event* event(const QString& name) const
    {
        for (const Event& event : events)
            if (event.name == name)
                return &event;
        return nullptr;
    }
    // Every key noted in any batch.
    QStringList batchKeys() const
    {
        QStringList keys;
        for (const auto& [batch, directory] : batches)
            for (const auto& member : batch.members())
                if (!keys.contains(member.key))
                    keys.append(member.key);
        return keys;
    }
};

inline QStringList keysOf(const JsonObject& object)
{
    QStringList keys;
    for (const auto& member : object.members())
        keys.append(member.key);
    return keys;
}

inline ShortDictationJournal journalInto(std::shared_ptr<RecordedJournal> recorded)
{
    ShortDictationJournal journal;
    journal.noteBatch = [recorded](const JsonObject& batch, const std::optional<QString>& directory) {
        recorded->batches.emplace_back(batch, directory);
    };
    journal.emit = [recorded](const QString& name, const std::optional<QString>& requestID,
                       const std::optional<QString>& directory, const JsonObject& payload) {
        recorded->events.push_back({name, requestID, directory, payload});
    };
    journal.registerCommitScope = [recorded](const std::optional<QString>& directory,
                                      const std::optional<QString>& requestID) -> std::optional<QString> {
        ++recorded->registeredScopes;
        if (!directory && !requestID)
            return std::nullopt;
        return QStringLiteral("scope:") + requestID.value_or(directory.value_or(QString()));
    };
    journal.retireCommitScope = [recorded](const std::optional<QString>& scope) {
        if (scope)
            recorded->retiredScopes.append(*scope);
    };
    journal.sessionID = [](const std::optional<QString>& directory) -> std::optional<QString> {
        if (!directory)
            return std::nullopt;
        return QStringLiteral("session-of-") + *directory;
    };
    return journal;
}

// What a test's structure step runs with: its text tools and the correction
// snapshot a structure request falls back to.
struct StructureTools {
    ShortDictationTextProcessing::Tools textTools;
    std::function<std::optional<ShortDictationCorrectionSnapshotResolver::Snapshot>(const AppSettings&)>
        correctionSnapshot;
};

// A coordinator whose operations the view model and the delivery paths call
// are scripted, over services of its own on the test's clock.
class FakeCoordinator final : private CoordinatorTestServices, public TrovikRecordingCoordinator {
public:
    FakeCoordinator(RecordingSessionState& state, AppSettings& settings, MemoryMonitor& monitor, Clock& clock,
        const StructureTools& structure = {})
        : CoordinatorTestServices(clock)
        , TrovikRecordingCoordinator(
              session, accumulator, monitor, guard, state, settings, environment(structureEnvironment(structure)))
    {
    }

    static Environment structureEnvironment(const StructureTools& structure)
    {
        Environment environment;
        environment.structureTextTools = structure.textTools;
        environment.structureCorrectionSnapshot = structure.correctionSnapshot;
        return environment;
    }

    int startCalls = 0;
    int stopCalls = 0;
    int deliverableCalls = 0;
    std::function<Result<void>()> onStart = [] { return Result<void>{}; };
    std::function<void()> onStop;
    QString pasteSnapshot;
    // The decision's text; none gives back the caller's fallback, as a
    // request nobody decided does.
    std::optional<QString> deliverable;
    std::optional<QStringList> hotwords;
    std::optional<QStringList> glossary;
    std::optional<QStringList> phrases;
    std::optional<RecordingViewModel::StructureInputSnapshot> structureInput;

    QCoro::Task<Result<void>> startRecording() override
    {
        ++startCalls;
        co_return onStart();
    }
    QCoro::Task<> stopRecording() override
    {
        ++stopCalls;
        if (onStop)
            onStop();
        co_return;
    }
    QString pasteTranscriptSnapshot() const override { return pasteSnapshot; }
    QCoro::Task<QString> deliverableText(
        std::optional<RecordingViewModel::DeliveryObservationContext>, QString fallback) override
    {
        ++deliverableCalls;
        co_return deliverable.value_or(fallback);
    }
    // None gives back the caller's fallback as the live text, as a request
    // nobody decided does.
    QCoro::Task<RecordingViewModel::StructureInputSnapshot> finalDeliverableForStructure(
        std::optional<RecordingViewModel::DeliveryObservationContext>, QString fallback) override
    {
        co_return structureInput.value_or(RecordingViewModel::StructureInputSnapshot{
            QStringLiteral("frozenStreaming"), fallback, fallback, std::nullopt});
    }
    std::optional<QStringList> frozenStructureHotwords(const std::optional<QString>&) const override { return hotwords; }
    std::optional<QStringList> frozenStructureGlossary(const std::optional<QString>&) const override { return glossary; }
    std::optional<QStringList> frozenRecognitionPhrases(const std::optional<QString>&) const override { return phrases; }
};

// Sets the interface language for one test and puts the old value back.
class ScopedInterfaceLanguage {
public:
    explicit ScopedInterfaceLanguage(const QString& raw) : m_previous(UserDefaults::standard().object("appLanguage"))
    {
        (void)UserDefaults::standard().set("appLanguage", raw);
    }
    ~ScopedInterfaceLanguage()
    {
        if (m_previous)
            (void)UserDefaults::standard().set("appLanguage", *m_previous);
        else
            (void)UserDefaults::standard().remove("appLanguage");
    }
    void set(const QString& raw) { (void)UserDefaults::standard().set("appLanguage", raw); }

private:
    std::optional<QVariant> m_previous;
};

// What a harness is built with: the view model's services and the tools of
// the structure step its coordinator runs.
struct HarnessServices : RecordingSessionState::Services, RecordingViewModel::Operations, StructureTools { };

// A view model over recorded notices, a private commit arbiter, a recorded
// journal and a fake clock; the delivery paths reach its state through a
// scripted coordinator of their own (coordinator()).
struct ViewModelHarness {
    struct Toast {
        QString text;
        double seconds = 0;
    };

    FakeClock clock;
    DeliveryCommitCoordinator commits;
    std::shared_ptr<RecordedJournal> journal = std::make_shared<RecordedJournal>();
    std::vector<Toast> toasts;
    std::vector<Error> sheets;
    int sheetDismissals = 0;
    bool updateRestarting = false;
    bool updateHandoff = false;
    // The published state the view model shows; tests and coordinators write it.
    std::unique_ptr<RecordingSessionState> sessionState;
    RecordingViewModel::Operations operations;
    StructureTools structureTools;
    std::unique_ptr<RecordingViewModel> viewModel;
    // The settings and the memory monitor of the scripted coordinator.
    std::unique_ptr<AppSettings> coordinatorSettings;
    std::unique_ptr<MemoryMonitor> coordinatorMonitor;
    std::unique_ptr<FakeCoordinator> fakeCoordinator;

    explicit ViewModelHarness(std::function<void(HarnessServices&)> adjust = {})
    {
        HarnessServices services;
        services.presentToast = [this](const QString& text, double seconds) { toasts.push_back({text, seconds}); };
        services.isUpdateRestarting = [this] { return updateRestarting; };
        services.hasPendingUpdateHandoff = [this] { return updateHandoff; };
        services.presentStartFailureSheet = [this](const Error& error) { sheets.push_back(error); };
        services.dismissStartFailureSheet = [this] { ++sheetDismissals; };
        services.commitCoordinator = &commits;
        services.journal = journalInto(journal);
        services.clock = &clock;
        if (adjust)
            adjust(services);
        sessionState = std::make_unique<RecordingSessionState>(
            static_cast<RecordingSessionState::Services&>(services));
        operations = static_cast<RecordingViewModel::Operations&>(services);
        structureTools = static_cast<StructureTools&>(services);
        viewModel = std::make_unique<RecordingViewModel>(
            *sessionState, nullptr, &SettingsL10n::currentAppLanguage, operations);
    }

    ~ViewModelHarness()
    {
        viewModel.reset();
        fakeCoordinator.reset();
    }

    // The scripted coordinator over this harness's state, made on first use;
    // what the delivery paths reach the dictation through.
    FakeCoordinator& coordinator()
    {
        if (!fakeCoordinator) {
            coordinatorSettings = std::make_unique<AppSettings>();
            coordinatorMonitor = std::make_unique<MemoryMonitor>(MemoryThresholds::startup(), Clock::system());
            fakeCoordinator = std::make_unique<FakeCoordinator>(
                *sessionState, *coordinatorSettings, *coordinatorMonitor, clock, structureTools);
        }
        return *fakeCoordinator;
    }

    // Builds the view model anew over the same state, starting and stopping
    // through `coordinator`.
    void useCoordinator(TrovikRecordingCoordinator* coordinator)
    {
        viewModel = std::make_unique<RecordingViewModel>(
            *sessionState, coordinator, &SettingsL10n::currentAppLanguage, operations);
    }

    RecordingViewModel& vm() { return *viewModel; }
    RecordingSessionState& state() { return *sessionState; }

    // Arms and reaches capture-ready the way the coordinator does.
    DeliverySessionToken captureReady()
    {
        state().markSessionAwaitingCaptureReady();
        state().prepareForFreshRecordingSession();
        state().markSessionCaptureReady();
        state().setRecordingState(SessionStatus::active);
        return *vm().deliverySessionToken();
    }
};

// The structure settings of one test; everything the step reads is set, so
// earlier tests leave nothing behind in the shared defaults.
struct StructureSettings {
    QString action = QStringLiteral("structureThenPaste");
    QString provider = QStringLiteral("localHTTP");
    QString localModel = QStringLiteral("qwen3:4b");
    QString cloudModel = QStringLiteral("cloud-model");
    QString mode = QStringLiteral("clean_transcript");
    qint64 skipBelow = 0;
    double timeoutSeconds = 20;
    QString recognitionLanguage = QStringLiteral("auto");

    void applyTo(AppSettings& settings) const
    {
        settings.setPostDictationActionStorage(action);
        settings.setStructureProviderStorage(provider);
        settings.setStructureLocalHTTPModel(localModel);
        settings.setStructureCloudModel(cloudModel);
        settings.setStructureModeId(mode);
        settings.setStructureSkipBelowChars(skipBelow);
        settings.setStructureTimeoutSeconds(timeoutSeconds);
        settings.setStructureSpeedHintShown(false);
        settings.setRecognitionLanguage(recognitionLanguage);
        settings.setCustomRecognitionPhrases(QString());
    }
};

} // namespace velmora::test
