#pragma once

#include "VelmoraTrovik/longsession/LongSessionCoordinatorImpl.h"

#include <memory>

namespace velmora {

// Builds a long-session coordinator with the replacement points of a test
// installed: a fresh session's store, the capture start, the recognition of
// segments and slices, the provenance recorder. The application's own road
// builds it through LongSessionCoordinator::create() and has none.
struct LongSessionCoordinatorTestAccess {
    static std::unique_ptr<LongSessionCoordinatorImpl> make(
        LongSessionCoordinatorImpl::Hooks hooks, LongSessionCoordinator::Dependencies dependencies)
    {
        return std::make_unique<LongSessionCoordinatorImpl>(std::move(dependencies), std::move(hooks));
    }
};

} // namespace velmora
