#pragma once

namespace velmora {

// What building an owner of the session's state takes. Who makes one, and
// what it opens: see docs/architecture.md, "The session's state and its
// owners".
class LongSessionOwnerKey {
private:
    LongSessionOwnerKey() { }

    friend class LongSessionRoadCoordinator;
    friend struct LongSessionOwnersTestFixture;
};

} // namespace velmora
