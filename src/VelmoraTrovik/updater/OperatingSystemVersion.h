#pragma once

#include <QtGlobal>

namespace velmora {

// The version of the system a release needs or finds. On Linux this is the
// C library's version ("2.36" is 2.36.0): a build needs the glibc it was
// linked against.
struct OperatingSystemVersion {
    qint64 majorVersion = 0;
    qint64 minorVersion = 0;
    qint64 patchVersion = 0;

    bool operator==(const OperatingSystemVersion&) const = default;
};

} // namespace velmora
