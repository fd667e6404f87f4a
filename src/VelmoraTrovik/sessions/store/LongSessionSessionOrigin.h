#pragma once

namespace velmora {

// How a bound session was made: recorded live, transcribed from a file, or
// not known (nothing bound).
enum class LongSessionSessionOrigin { live, file, unknown };

} // namespace velmora
