#pragma once

#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraTrovik/dictation/RecordingSessionState.h"
#include "VelmoraTrovik/dictation/ShortDictationCorrectionSnapshotResolver.h"
#include "VelmoraTrovik/recognition/DeliveryDecision.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velmora {

class DeliverableRequests;
class SessionSampleRecorder;
struct DeliverableRequestState;

// The last part of a stopped dictation: fixes the text a delivery request
// delivers (first decision wins), puts it into the Chinese script of the
// dictation's recognition language, corrects it with the vocabulary frozen
// for the dictation, cleans it when it is pasted as it is, journals what
// changed and publishes the selection; records once how the engine ended;
// and prepares the text the structure step starts from, in the same script.
// Every recognised text, the model's or the live one, becomes the
// dictation's text here, before any later step reads it.
// Main thread only.
class ShortDictationDeliveryDecision {
public:
    using ObservationContext = RecordingSessionState::DeliveryObservationContext;

    // Reads each request from `requests`, journals into `recorder`'s sample
    // folders and publishes the selection into `state`; all three must
    // outlive the decision.
    ShortDictationDeliveryDecision(
        const DeliverableRequests& requests, SessionSampleRecorder& recorder, RecordingSessionState& state);
    ShortDictationDeliveryDecision(
        const DeliverableRequests&& requests, SessionSampleRecorder& recorder, RecordingSessionState& state)
        = delete;

    // The request's decision, in the recognition language's script,
    // corrected and cleaned; the first one wins.
    QString commit(DeliverySource source, DeliveryDecisionReason reason, const QString& text,
        const ObservationContext& context, qint64 waitMs) const;
    // Records once per request how the engine ended; false when refused.
    bool attachEngineTerminal(const std::optional<QString>& text, const QString& usedSource,
        const std::optional<QString>& sampleDirectory, const std::optional<QString>& requestID,
        const std::optional<QString>& engineOutcome, const std::optional<QString>& engineSkipReason) const;
    // The structure step's input for `text` (put into the recognition
    // language's script), kept per request and text.
    RecordingSessionState::StructureInputSnapshot structureInput(
        const QString& text, const QString& source, const ObservationContext& context) const;

    // The vocabulary frozen with a request; none when it froze none.
    std::optional<QStringList> frozenStructureHotwords(const std::optional<QString>& requestID) const;
    std::optional<QStringList> frozenStructureGlossary(const std::optional<QString>& requestID) const;
    std::optional<QStringList> frozenRecognitionPhrases(const std::optional<QString>& requestID) const;

private:
    static QString correctedText(const QString& text,
        const std::optional<ShortDictationCorrectionSnapshotResolver::Snapshot>& snapshot);

    // One journal event of a request (nothing without a sample folder).
    void journal(const QString& event, const std::optional<QString>& requestID,
        const std::optional<QString>& sampleDirectory, const JsonObject& payload) const;

    const DeliverableRequests& m_requests;
    SessionSampleRecorder& m_recorder;
    RecordingSessionState& m_state;
};

} // namespace velmora
