#pragma once

#include <expected>

namespace velmora {

struct LongSessionCaptureStartError;

// The outcome of one audio capture start: nothing, or why it could not start.
using LongSessionCaptureStartResult = std::expected<void, LongSessionCaptureStartError>;

} // namespace velmora
