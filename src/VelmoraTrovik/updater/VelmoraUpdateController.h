#pragma once

#include <QObject>

namespace velmora {

// The self-updater's controller as the rest of the application sees it.
// Main thread only.
class VelmoraUpdateController : public QObject {
    Q_OBJECT

public:
    VelmoraUpdateController() = default;

    // True while the application quits to finish an update.
    bool isRestarting() const { return m_isRestarting; }
    void setIsRestarting(bool restarting);

Q_SIGNALS:
    void isRestartingChanged(bool restarting);

private:
    bool m_isRestarting = false;
};

} // namespace velmora
