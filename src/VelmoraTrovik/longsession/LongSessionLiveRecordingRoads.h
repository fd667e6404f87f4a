#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
struct StructureMode;

// What the live road asks of the rest of the coordinator: the transitions
// it waits for, the session it hands on once it has stopped
// (record, history, clean-up and insights). The segment records it drains
// it asks of the live segments road itself, the revision set-up of the live
// revision.
class LongSessionLiveRecordingRoads {
public:
    // Transitions and the other roads' work a start stops first.
    virtual QCoro::Task<std::optional<QUuid>> beginFileTransition(bool allowPendingContinuationDeletion) = 0;
    virtual void endFileTransition(const QUuid& id) = 0;
    virtual QCoro::Task<bool> cancelAndWaitForFileTranscription(QUuid transitionID) = 0;
    virtual void cancelHistoricalSessionOpen() = 0;
    virtual void cancelInsights() = 0;
    virtual void cancelStructure() = 0;

    virtual bool hasPendingContinuationSave() const = 0;

    // After the stop: the record, the empty-session discard, the clean-up
    // and the insights the close awaits or starts before it is done.
    virtual QCoro::Task<> publishFinishedRecord(QString sessionDirectory) = 0;
    virtual QCoro::Task<> discardEmptyRecognizedSession(AppLanguage lang, bool isFile, bool cancelled = false)
        = 0;
    virtual void startStructure(
        AppSettings& settings, bool isAutomatic, std::optional<StructureMode> modeOverride)
        = 0;
    virtual void prepareLiveInsights(bool enabled) = 0;
    virtual QCoro::Task<> finalizeRollingInsights(const AppSettings& settings) = 0;
    virtual void runFinalInsightSummary(const AppSettings& settings, bool force, bool continuingPending) = 0;
    // A continuation's stored rolling progress and how far insights had read.
    virtual void restoreContinuationInsights(
        const std::optional<LongSessionInsightState>& insights, const QString& rawText)
        = 0;
    virtual void setDigestedInsightCharCount(int count) = 0;

protected:
    ~LongSessionLiveRecordingRoads() = default;
};

} // namespace velmora
