#pragma once

#include "VelmoraTrovik/workbench/history/LongSessionHistoryEnvironment.h"

#include <QObject>

#include <memory>

class QWidget;

namespace velmora {

class LongSessionHistoryPage;
class LongSessionMoveToFolderDialog;

// The workbench's history page: the environment every history list of the
// window works with, the page the frame puts under its toolbar, and the
// move-to-folder card on the move layer, shown while the view state holds
// records to move. Main thread only.
class LongSessionWorkbenchHistory final : public QObject {
    Q_OBJECT

public:
    // The page is built into `pageArea`, where the frame lays it out;
    // `moveLayer` is the frame's full-size layer of the move card. Both
    // outlive this object.
    LongSessionWorkbenchHistory(LongSessionHistoryEnvironment environment, QWidget* pageArea,
        QWidget* moveLayer, QObject* parent = nullptr);
    ~LongSessionWorkbenchHistory() override;

    LongSessionHistoryEnvironment& environment() const { return *m_environment; }
    // The frame deletes it before this object goes, with every list built
    // over the environment.
    LongSessionHistoryPage* page() const { return m_page; }
    LongSessionMoveToFolderDialog* moveDialog() const { return m_moveDialog; }

private:
    std::unique_ptr<LongSessionHistoryEnvironment> m_environment;
    LongSessionHistoryPage* m_page = nullptr;
    LongSessionMoveToFolderDialog* m_moveDialog = nullptr;
};

} // namespace velmora
