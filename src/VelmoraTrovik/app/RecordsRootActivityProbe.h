#pragma once

#include "VelmoraTrovik/records/bridge/RecordsRootTransition.h"

#include <memory>

namespace velmora {

class GracefulQuitController;

// What the records root transition guard reads: the short dictation and the
// long session the quit controller is bound to, as they stand when asked.
// The probe holds the controller weakly; without it, or once either bound
// session is missing or has lost the object it reads, there is no activity
// to read, and the guard counts that as busy. Main thread only.
std::unique_ptr<RecordsRootTransition::ActivityProbe> recordsRootActivityProbe(GracefulQuitController& quit);

} // namespace velmora
