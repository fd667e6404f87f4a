#pragma once

#include "VelmoraTrovik/designkit/VLAppKitTheme.h"
#include "VelmoraTrovik/designkit/VLSystemAppearance.h"

namespace velmora::test {

// A desktop appearance made the application's for one scope, as the
// application object installs its own.
struct ScopedApplicationAppearance {
    ScopedApplicationAppearance() { VLAppKitTheme::setApplicationAppearance(&appearance); }
    ~ScopedApplicationAppearance() { VLAppKitTheme::setApplicationAppearance(nullptr); }
    ScopedApplicationAppearance(const ScopedApplicationAppearance&) = delete;
    ScopedApplicationAppearance& operator=(const ScopedApplicationAppearance&) = delete;

    VLSystemAppearance appearance;
};

} // namespace velmora::test
