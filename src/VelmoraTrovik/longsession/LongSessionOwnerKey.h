#pragma once

namespace velmora {

// What building an owner of the session's state takes: the session model
// hands the slices of its state and their announcer only for one, and each
// owner's constructor asks for one. Only the composition root of the long
// session (the coordinator, which builds the owners once and gives them to
// the roads) and the tests' one fixture that builds the whole set make one,
// so no road, face or view can build an owner over the model it was given.
class LongSessionOwnerKey {
private:
    LongSessionOwnerKey() { }

    friend class LongSessionRoadCoordinator;
    friend struct LongSessionOwnersTestFixture;
};

} // namespace velmora
