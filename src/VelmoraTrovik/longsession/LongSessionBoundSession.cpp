/*
 * Defines the defaulted constructor and destructor that the header only declares.
 */
#include "VelmoraTrovik/longsession/LongSessionBoundSession.h"

namespace velmora {

LongSessionBoundSession::LongSessionBoundSession() = default;

LongSessionBoundSession::~LongSessionBoundSession() = default;

} // namespace velmora
