#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/longsession/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/longsession/insights/LongSessionOverviewState.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

#include <QObject>
#include <QString>

#include <optional>

namespace velmora {

// The screen state of the long session: what the coordinator and the store
// write and the workbench shows. Every write that changes a value emits
// changed(); the views read the values afresh.
//
// Thread rule: main thread only.
class LongSessionViewModel final : public QObject {
    Q_OBJECT

public:
    enum class WorkbenchPage { home, recordingConfirmation, importFile, workspace };
    using SessionOrigin = LongSessionSessionOrigin;

    // `historyBaseDirectory` is the long-session base folder whose sessions
    // the history lists.
    explicit LongSessionViewModel(QString historyBaseDirectory, QObject* parent = nullptr);

    const QString& historyBaseDirectory() const { return m_historyBaseDirectory; }

    LongSessionPhase phase() const { return m_phase; }
    // Every assignment counts, also one of the same phase: the insight panel
    // redraws on each (insightDisplayVersion).
    void setPhase(LongSessionPhase phase);
    // Recording, paused or draining.
    bool isLiveActive() const;

    LongSessionMode mode() const { return m_mode; }
    void setMode(LongSessionMode mode) { assign(m_mode, mode); }
    WorkbenchPage workbenchPage() const { return m_workbenchPage; }
    void setWorkbenchPage(WorkbenchPage page) { assign(m_workbenchPage, page); }
    bool showingHistory() const { return m_showingHistory; }
    void setShowingHistory(bool showing) { assign(m_showingHistory, showing); }
    bool isOpeningHistoricalSession() const { return m_isOpeningHistoricalSession; }
    void setOpeningHistoricalSession(bool opening) { assign(m_isOpeningHistoricalSession, opening); }
    bool isDeletingSession() const { return m_isDeletingSession; }
    void setDeletingSession(bool deleting) { assign(m_isDeletingSession, deleting); }
    bool sessionBound() const { return m_sessionBound; }
    void setSessionBound(bool bound) { assign(m_sessionBound, bound); }

    const std::optional<QString>& activeSessionDirectory() const { return m_activeSessionDirectory; }
    void setActiveSessionDirectory(std::optional<QString> directory);
    // Whether `directory` names the active session directory (paths compared
    // after cleaning).
    bool isActiveSessionDirectory(const QString& directory) const;
    SessionOrigin sessionOrigin() const { return m_sessionOrigin; }
    void setSessionOrigin(SessionOrigin origin) { assign(m_sessionOrigin, origin); }

    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    void setErrorMessage(std::optional<QString> message) { assign(m_errorMessage, std::move(message)); }
    const std::optional<QString>& historyError() const { return m_historyError; }
    void setHistoryError(std::optional<QString> message) { assign(m_historyError, std::move(message)); }
    // The one-line status under the transcript. Until the screen has texts
    // of its own for each phase it shows the error message, when there is one.
    const QString& statusDetail() const { return m_statusDetail; }
    void refreshStatusDetail(AppLanguage lang);

    double elapsedSeconds() const { return m_elapsedSeconds; }
    void setElapsedSeconds(double seconds) { assign(m_elapsedSeconds, seconds); }
    // "zh", "en" or "mixed".
    const QString& recognitionLanguageRaw() const { return m_recognitionLanguageRaw; }
    void setRecognitionLanguageRaw(QString raw) { assign(m_recognitionLanguageRaw, std::move(raw)); }

    StructureUIPhase structurePhase() const { return m_structurePhase; }
    void setStructurePhase(StructureUIPhase phase) { assign(m_structurePhase, phase); }
    const QString& structureStatusLabel() const { return m_structureStatusLabel; }
    void setStructureStatusLabel(QString label) { assign(m_structureStatusLabel, std::move(label)); }

    LongSessionInsightPhase insightPhase() const { return m_insightPhase; }
    void setInsightPhase(LongSessionInsightPhase phase) { assign(m_insightPhase, phase); }
    bool insightGenerationInFlight() const { return m_insightGenerationInFlight; }
    void setInsightGenerationInFlight(bool inFlight) { assign(m_insightGenerationInFlight, inFlight); }
    const std::optional<LongSessionOverviewState>& insightOverview() const { return m_insightOverview; }
    void setInsightOverview(std::optional<LongSessionOverviewState> overview)
    {
        assign(m_insightOverview, std::move(overview));
    }
    // A plain counter the insight panel redraws on; not published.
    int insightDisplayVersion() const { return m_insightDisplayVersion; }
    void bumpInsightDisplayVersion() { ++m_insightDisplayVersion; }

Q_SIGNALS:
    void changed();

private:
    template <class T, class U> void assign(T& field, U&& value)
    {
        if (field == value)
            return;
        field = std::forward<U>(value);
        Q_EMIT changed();
    }

    QString m_historyBaseDirectory;
    LongSessionPhase m_phase = LongSessionPhase::idle;
    LongSessionMode m_mode = LongSessionMode::live;
    WorkbenchPage m_workbenchPage = WorkbenchPage::home;
    bool m_showingHistory = false;
    bool m_isOpeningHistoricalSession = false;
    bool m_isDeletingSession = false;
    bool m_sessionBound = false;
    std::optional<QString> m_activeSessionDirectory;
    SessionOrigin m_sessionOrigin = SessionOrigin::unknown;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_historyError;
    QString m_statusDetail;
    double m_elapsedSeconds = 0;
    QString m_recognitionLanguageRaw = QStringLiteral("mixed");
    StructureUIPhase m_structurePhase = StructureUIPhase::idle;
    QString m_structureStatusLabel;
    LongSessionInsightPhase m_insightPhase = LongSessionInsightPhase::idle;
    bool m_insightGenerationInFlight = false;
    std::optional<LongSessionOverviewState> m_insightOverview;
    int m_insightDisplayVersion = 0;
};

} // namespace velmora
