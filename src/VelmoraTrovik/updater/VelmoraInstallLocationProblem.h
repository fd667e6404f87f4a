#pragma once

namespace velmora {

// Why the installed folder cannot take an update in place, in the order the
// updater tests them.
enum class VelmoraInstallLocationProblem {
    notNamedVelmora, // the folder is not "Velmora" (a renamed copy, a build tree)
    notThisBuild, // it does not describe itself as the running build
    notWritable, // it or its parent is not the user's own, writable folder (a system package)
    readOnlyFileSystem, // it or its parent sits on a read-only mount
};

} // namespace velmora
