#pragma once

#include "VelmoraBase/core/LocalizedMessage.h"

namespace velmora {

// The texts the long session keeps for its screen.
using LongSessionMessage = LocalizedMessage;

} // namespace velmora
