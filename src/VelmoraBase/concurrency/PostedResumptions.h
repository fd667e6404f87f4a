#pragma once

#include <chrono>

namespace velmora {

// Resumes, on the calling thread, the coroutines whose wait has ended (a
// value delivered, a sleep cancelled, a worker finished, a hop arrived) but
// whose resumption its event loop has not run yet, and those that these wake
// in turn, until none is left or `limit` has passed. Nothing else that is
// queued runs. For a teardown once the event loop has stopped: a wait its
// owner's going ended then finishes while what it touches still stands,
// instead of staying suspended for good. False when some were still left.
bool runPostedResumptions(std::chrono::milliseconds limit);

} // namespace velmora
