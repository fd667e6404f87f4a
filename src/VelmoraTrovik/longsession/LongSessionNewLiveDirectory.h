#pragma once

#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"

#include <QString>

#include <optional>

namespace velmora {

// The folder a live start made for a fresh session, and the claim that lets
// the empty-session discard remove it while nothing was written into it. A
// plain part of the binding's slice (LongSessionBindingSlice): the session
// binding writes it as the live start makes and claims it and as a new
// binding (another start, a new note) or its removal forgets it; the discard
// reads it through the binding.
struct LongSessionNewLiveDirectory {
    std::optional<QString> directory;
    std::optional<ExecuteSafetyGate::WorkDirectory> cleanup;
};

} // namespace velmora
