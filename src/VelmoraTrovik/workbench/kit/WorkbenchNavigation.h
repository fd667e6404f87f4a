#pragma once

#include "VelmoraTrovik/longsession/LongSessionHistoryListPresence.h"

#include <QObject>

namespace velmora {

class LongSessionViewModel;

// The pages of the workbench window.
enum class WorkbenchPage { home, recordingConfirmation, importFile, workspace };

// Which page the workbench shows, and whether the history list stands over
// the session. The workbench owns both; the long session asks for its
// session, the home page or the list and this follows. Main thread only.
class WorkbenchNavigation final : public QObject, public LongSessionHistoryListPresence {
    Q_OBJECT

public:
    explicit WorkbenchNavigation(QObject* parent = nullptr);

    WorkbenchPage page() const { return m_page; }
    void setPage(WorkbenchPage page);

    bool showingHistory() const { return m_showingHistory; }
    void setShowingHistory(bool showing);
    bool showsHistoryList() const override { return m_showingHistory; }

    // From now on a request of `screen` to show its session opens the
    // workspace, one to go home the home page, and its asks for the
    // history list show or close it. `screen` must outlive this object or
    // be destroyed before it asks again.
    void follow(const LongSessionViewModel& screen);

Q_SIGNALS:
    void pageChanged();
    void showingHistoryChanged();

private:
    WorkbenchPage m_page = WorkbenchPage::home;
    bool m_showingHistory = false;
};

} // namespace velmora
