#pragma once

#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmora {

class LongSessionSessionModel;

// The window's requests that change only what the screen shows (its error
// and edit lines, the page's mode, the history list's month and folder, the
// staged import, the copies, the switches it mirrors), as
// LongSessionCommands names them; the coordinator routes them here.
// Main thread only.
class LongSessionScreenRequests {
public:
    explicit LongSessionScreenRequests(LongSessionSessionModel& screen) : m_sessionModel(screen) { }

    void showError(LongSessionMessage message);
    void dismissError();
    void showRawEditError(LongSessionMessage message);
    void dismissRawEditError();
    void showMode(LongSessionMode mode);
    void closeHistoryList();
    void showHistoryMonth(const QDateTime& date);
    void reloadHistoryFolder(const std::optional<QString>& name);
    void requestFirstHistoryCatalogLoad();
    void selectRecognitionLanguage(const QString& raw);
    void followLiveInsightsSetting(bool enabled);
    void dismissFolderInsightBatch();
    void copyTranscript();
    void copyStructuredDraft();
    void copyPrimaryText();

private:
    LongSessionSessionModel& m_sessionModel;
};

} // namespace velmora
