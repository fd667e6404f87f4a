#pragma once

namespace velmora {

// What several owners of the session's state hear at once, for the roads
// that report such a happening: they hold this, not the whole set of owners
// (LongSessionSessionOwners, which says what each call tells whom), and reach
// no owner through it.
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
