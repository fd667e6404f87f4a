#pragma once

#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/updater/VelmoraReleaseVersion.h"

#include <QString>

#include <optional>

namespace velmora {

// A downloaded, verified and unpacked update, waiting to be installed or
// discarded.
struct VelmoraPreparedUpdate {
    // The version of the unpacked tree, read from its own identity file.
    VelmoraReleaseVersion installedVersion;
    // The validated tree: "Velmora" in the staging folder.
    QString stagedApp;
    // The installed "Velmora" folder the update replaces, resolved.
    QString destination;
    QString stagingDirectory;
    // The deletion gate's claim on the staging folder; present when this
    // process made and claimed it. Only a claimed folder is ever deleted.
    std::optional<ExecuteSafetyGate::WorkDirectory> cleanupOwnership;
};

} // namespace velmora
