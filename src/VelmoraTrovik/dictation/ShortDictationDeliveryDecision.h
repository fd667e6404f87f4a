#pragma once

#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraTrovik/dictation/RecordingSessionState.h"
#include "VelmoraTrovik/dictation/ShortDictationCorrectionSnapshotResolver.h"
#include "VelmoraTrovik/recognition/DeliveryDecision.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

struct DeliverableRequestState;

// The last part of a stopped dictation: fixes the text a delivery request
// delivers (first decision wins), corrects it with the vocabulary frozen for
// the dictation, cleans it when it is pasted as it is, journals what changed
// and publishes the selection; records once how the engine ended; and
// prepares the text the structure step starts from.
// Main thread only.
class ShortDictationDeliveryDecision {
public:
    using ObservationContext = RecordingSessionState::DeliveryObservationContext;

    // What the decision reaches outside itself; every member must be set.
    struct Operations {
        // The state of a delivery request; null when there is none.
        std::function<std::shared_ptr<DeliverableRequestState>(const std::optional<QString>& requestID)>
            requestState;
        // One journal event of a request (nothing without a sample folder).
        std::function<void(const QString& event, const std::optional<QString>& requestID,
            const std::optional<QString>& sampleDirectory, const JsonObject& payload)>
            journal;
        // The selected text, into the request's sample folder.
        std::function<void(const QString& usedSource, const QString& text,
            const std::optional<QString>& sampleDirectory, const std::optional<QString>& requestID,
            qint64 waitMs)>
            recordSelection;
        // How the engine ended, into the request's sample folder.
        std::function<void(const std::optional<QString>& text, const QString& usedSource,
            const std::optional<QString>& sampleDirectory, const std::optional<QString>& requestID,
            const QString& outcome, const std::optional<QString>& skipReason)>
            attachDeliverable;
        // Publishes the selected text under the label the views know.
        std::function<void(const QString& label, const QString& text, const ObservationContext& context)>
            publishSelection;
    };

    explicit ShortDictationDeliveryDecision(Operations operations);

    // The request's decision, corrected and cleaned; the first one wins.
    QString commit(DeliverySource source, DeliveryDecisionReason reason, const QString& text,
        const ObservationContext& context, qint64 waitMs) const;
    // Records once per request how the engine ended; false when refused.
    bool attachEngineTerminal(const std::optional<QString>& text, const QString& usedSource,
        const std::optional<QString>& sampleDirectory, const std::optional<QString>& requestID,
        const std::optional<QString>& engineOutcome, const std::optional<QString>& engineSkipReason) const;
    // The structure step's input for `text`, kept per request and text.
    RecordingSessionState::StructureInputSnapshot structureInput(
        const QString& text, const QString& source, const ObservationContext& context) const;

    // The vocabulary frozen with a request; none when it froze none.
    std::optional<QStringList> frozenStructureHotwords(const std::optional<QString>& requestID) const;
    std::optional<QStringList> frozenStructureGlossary(const std::optional<QString>& requestID) const;
    std::optional<QStringList> frozenRecognitionPhrases(const std::optional<QString>& requestID) const;

private:
    static QString correctedText(const QString& text,
        const std::optional<ShortDictationCorrectionSnapshotResolver::Snapshot>& snapshot);

    Operations m_operations;
};

} // namespace velmora
