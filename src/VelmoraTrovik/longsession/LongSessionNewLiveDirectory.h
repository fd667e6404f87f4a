#pragma once

#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"

#include <QDir>
#include <QString>

#include <optional>

namespace velmora {

// The folder a live start made for a fresh session, and the claim that lets
// the empty-session discard remove it while nothing was written into it.
// The live start makes and claims it; a new binding (another start, a new
// note) or its removal forgets it; the discard reads it. The coordinator
// holds the one instance and gives it to each of them.
//
// Thread rule: main thread only.
class LongSessionNewLiveDirectory final {
public:
    // The live start made `directory` for the session it binds.
    void made(QString directory) { m_directory = std::move(directory); }
    // The clean-up claim on the folder made.
    void claimed(ExecuteSafetyGate::WorkDirectory cleanup) { m_cleanup = std::move(cleanup); }
    // The session bound has no folder of its own any more.
    void forget()
    {
        m_directory.reset();
        m_cleanup.reset();
    }

    const std::optional<QString>& directory() const { return m_directory; }
    const std::optional<ExecuteSafetyGate::WorkDirectory>& cleanup() const { return m_cleanup; }
    // `directory` names the folder made, once paths are cleaned.
    bool isMade(const QString& directory) const
    {
        return m_directory && QDir::cleanPath(directory) == QDir::cleanPath(*m_directory);
    }

private:
    std::optional<QString> m_directory;
    std::optional<ExecuteSafetyGate::WorkDirectory> m_cleanup;
};

} // namespace velmora
