#pragma once

#include <QObject>

namespace velmora {

class LongSessionViewModel;

// The pages of the workbench window.
enum class WorkbenchPage { home, recordingConfirmation, importFile, workspace };

// Which page the workbench shows. The workbench owns it; the long session
// asks for its session or the home page and this follows. Main thread only.
class WorkbenchNavigation final : public QObject {
    Q_OBJECT

public:
    explicit WorkbenchNavigation(QObject* parent = nullptr);

    WorkbenchPage page() const { return m_page; }
    void setPage(WorkbenchPage page);

    // From now on a request of `screen` to show its session opens the
    // workspace, one to go home the home page. `screen` must outlive this
    // object or be destroyed before it asks again.
    void follow(const LongSessionViewModel& screen);

Q_SIGNALS:
    void pageChanged();

private:
    WorkbenchPage m_page = WorkbenchPage::home;
};

} // namespace velmora
