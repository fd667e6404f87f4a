#pragma once

#include <QString>

#include <optional>

namespace velmora {

// The two version keys of an installed application: its version text and
// its build. Either may be missing.
struct VelmoraAppBundle {
    std::optional<QString> shortVersionString;
    std::optional<QString> bundleVersion;

    // The running application, as this build was configured (the project
    // version and VELMORA_BUILD_NUMBER).
    static VelmoraAppBundle running();

    bool operator==(const VelmoraAppBundle&) const = default;
};

} // namespace velmora
