#pragma once

#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmora {

class LongSessionHistoryPaging;
class LongSessionInsights;
class LongSessionSessionModel;
class LongSessionTranscript;

// The window's requests that change only what the screen shows (the edit
// line's error, the history list's month, a folder read again and the
// catalog's first reader, the live insights switch it mirrors, the folder
// batch's report closed), as LongSessionCommands names them; the coordinator
// routes them here. The error line, the page's mode, the history list's
// closing and the recognition language are the session binding's, the staged
// import's dismissal the file import's owner's.
// Main thread only.
class LongSessionScreenRequests {
public:
    LongSessionScreenRequests(LongSessionSessionModel& screen, LongSessionHistoryPaging& historyPaging,
        LongSessionTranscript& transcript, LongSessionInsights& insightsState)
        : m_sessionModel(screen)
        , m_historyPaging(historyPaging)
        , m_transcript(transcript)
        , m_insightsState(insightsState)
    {
    }

    void showRawEditError(LongSessionMessage message);
    void dismissRawEditError();
    void showHistoryMonth(const QDateTime& date);
    void reloadHistoryFolder(const std::optional<QString>& name);
    void requestFirstHistoryCatalogLoad();
    void followLiveInsightsSetting(bool enabled);
    void dismissFolderInsightBatch();

private:
    LongSessionSessionModel& m_sessionModel;
    LongSessionHistoryPaging& m_historyPaging;
    LongSessionTranscript& m_transcript;
    LongSessionInsights& m_insightsState;
};

} // namespace velmora
