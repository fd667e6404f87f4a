#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraTrovik/llm/ShortDictationTextProcessing.h"
#include "VelmoraTrovik/llm/ShortStructureResponseCapture.h"
#include "VelmoraTrovik/values/PostDictationAction.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class Clock;
class StructurePhaseEventGate;
class StructurePipeline;
struct StructureDiagnostics;
struct StructureMode;
struct StructurePhaseSnapshot;
struct StructureResult;

// The language-model step of a short dictation: rewrites the delivered text
// with the configured model when the post-dictation action asks for it,
// journals the request and publishes its feedback through the operations it
// is given. Main thread only; at most one request is current, a newer one
// replaces it.
class ShortDictationStructureStep final : public QObject {
public:
    // Where the step's journal records go.
    struct Journal {
        std::function<void(const JsonObject& batch, const std::optional<QString>& sampleDirectory)> noteBatch;
        std::function<void(const QString& name, const QString& requestID,
            const std::optional<QString>& sampleDirectory, const JsonObject& payload)>
            emit;
    };

    // The words a request sends along and checks the answer against.
    struct Vocabulary {
        QStringList hotwords;
        QStringList integrityGlossary;
        QStringList recognitionPhrases;
    };

    // What the step reaches outside itself. Every member must be set except
    // `textTools` (standard tools for each empty member).
    struct Operations {
        Journal journal {};
        // The vocabulary of a request, frozen with its delivery request when
        // there is one.
        std::function<Vocabulary(
            const AppSettings& settings, const std::optional<QString>& deliveryRequestID)>
            vocabulary {};
        // The published state the step writes.
        std::function<void(bool)> setIsStructuring {};
        std::function<void(const std::optional<QString>&)> setStructureStatusText {};
        std::function<void(const std::optional<QString>&)> setLastStructureFeedback {};
        std::function<void(const std::optional<QString>&)> setLastRawDeliverable {};
        std::function<void(const std::optional<QString>&)> setPendingStructuredAdvice {};
        std::function<void(bool)> setStructuredAdviceAccepted {};
        // A running request protects its delivery request until it ends.
        std::function<void(const QUuid& structureRequest, const QString& deliveryRequestID)>
            linkDeliveryRequest {};
        std::function<void(const QUuid& structureRequest)> unlinkDeliveryRequest {};
        Clock* clock = nullptr;
        ShortDictationTextProcessing::Tools textTools {};
        // The interface language of the feedback texts, asked each time one
        // is made; required.
        LanguageProvider interfaceLanguage;
    };

    // One call of the step.
    struct Request {
        QString from;
        AppSettings* settings = nullptr;
        QString inputSource = QStringLiteral("frozenStreaming");
        std::optional<QString> sampleDirectory;
        std::optional<QString> deliveryRequestID;
        // The action frozen with the delivery request; the settings' when absent.
        std::optional<PostDictationAction> postDictationAction;
        // Claims the step for this input within its delivery; false when the
        // input was structured already. Absent when no delivery owns the text.
        std::function<bool(const QString& inputHash)> claim;
        // The pipeline the request runs on; required once the step
        // structures (a missing one stops the process).
        std::shared_ptr<StructurePipeline> pipeline;
        std::function<void(const QString&)> onValidatedStructure;
    };

    explicit ShortDictationStructureStep(Operations operations, QObject* parent = nullptr);
    ~ShortDictationStructureStep() override;

    // The text to deliver: the caller's own text in every case but a checked,
    // committed structure.
    QCoro::Task<QString> run(Request request);

    // The user stops waiting: the current request is aborted and its run
    // returns the caller's text at once. False when none is running.
    bool cancelCurrent();

    // ---- Hints and texts

    static AppLanguage structureLanguage(const AppSettings& settings);
    static std::optional<QString> structureSanitizerLanguageHint(const AppSettings& settings);
    static bool usesLocalStructureTimeout(const AppSettings& settings, const StructureMode& mode);
    static qint64 structureContentLength(const QString& text);
    static QString structureStartToastMessage(
        qint64 inputChars, const AppSettings& settings, const StructureMode& mode);
    static bool shouldOfferSpeedHint(
        const AppSettings& settings, qint64 latencyMs, const std::optional<QString>& errorDescription);
    static QString structureErrorKind(const Error& error);
    // The local time budget in seconds (the user's time-out, 5 to 240 s,
    // whatever the length) and the duration estimate.
    static double localStructureTimeoutSeconds(double configuredSeconds, qint64 contentLength);
    static qint64 structureDurationEstimateSeconds(qint64 contentLength);

    // ---- Journal records

    static void recordStructureProviderResponse(const ShortStructureResponseCapture::Response& response,
        const QString& requestID, const std::optional<QString>& sampleDirectory, const Journal& journal);
    static JsonObject structureResponsePayload(const StructureResult& result, const QString& output);

private:
    // What the progress handler of one request needs.
    struct PhaseContext {
        QUuid requestID;
        QString requestIDText;
        std::optional<QString> sampleDirectory;
        AppLanguage appLanguage;
        double timeoutSeconds = 0;
        std::shared_ptr<StructurePhaseEventGate> gate;
    };

    // The provider's metrics under the journal events' keys, and their
    // placeholders when the provider reported none.
    static void insertProviderMetrics(JsonObject& payload, const StructureDiagnostics& diagnostics);
    static void insertMissingProviderMetrics(JsonObject& payload);

    void handlePhase(const StructurePhaseSnapshot& snapshot, const PhaseContext& context);
    const Journal& journal() const { return m_operations.journal; }
    Clock& clock() const;

    Operations m_operations;
    std::optional<QUuid> m_activeRequestID;
    // The token of the current request and whether the user cancelled it.
    CancellationToken m_activeCancellation;
    bool m_cancelledByUser = false;
};

} // namespace velmora
