#pragma once

namespace velmora {

// What several owners of the session's state hear at once, for the roads
// that report such a happening; LongSessionSessionOwners says what each call
// tells whom. Why a road holds this and not the set: see
// docs/architecture.md, "The coordinator and its roads".
class LongSessionOwnerFanOut {
public:
    // The bound session left the screen, or another takes its place.
    virtual void sessionForgotten() = 0;
    // A session in which nothing was recognised was put away.
    virtual void emptySessionDiscarded(bool isFile, bool cancelled) = 0;

protected:
    ~LongSessionOwnerFanOut() = default;
};

} // namespace velmora
