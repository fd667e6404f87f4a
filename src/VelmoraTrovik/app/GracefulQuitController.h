#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace velmora {

// Decides how the application quits while work is under way and runs the
// teardown. Main thread only.
class GracefulQuitController : public QObject {
    Q_OBJECT

public:
    // A prepared update waiting to be handed to its installer at quit.
    struct PendingUpdateHandoff {
        QString stagedPath;
        bool operator==(const PendingUpdateHandoff&) const = default;
    };

    static GracefulQuitController& shared();

    const std::optional<PendingUpdateHandoff>& pendingUpdateHandoff() const { return m_pendingUpdateHandoff; }
    void setPendingUpdateHandoff(std::optional<PendingUpdateHandoff> handoff) { m_pendingUpdateHandoff = std::move(handoff); }

private:
    GracefulQuitController() = default;

    std::optional<PendingUpdateHandoff> m_pendingUpdateHandoff;
};

} // namespace velmora
