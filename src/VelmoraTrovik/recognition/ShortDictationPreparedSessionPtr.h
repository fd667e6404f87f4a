#pragma once

#include <memory>

namespace velmora {

class ShortDictationPreparedRecognitionSession;

// How a prepared recognition session is held: shared by the warm pool, its
// lease and the caller. Those that only pass the pointer along need not see
// the session's interface.
using PreparedSessionPtr = std::shared_ptr<ShortDictationPreparedRecognitionSession>;

} // namespace velmora
