#pragma once

#include <QAbstractAnimation>

namespace velmora::test {

// An animation driver that nothing advances: animations started while it is
// installed keep their first frame until it goes and the usual driver takes
// them on. For looking at a motion's first frame, which on a loaded machine
// a few event rounds can otherwise carry past the motion's end.
class HeldAnimationTime final : public QAnimationDriver {
public:
    HeldAnimationTime() { install(); }
    ~HeldAnimationTime() override { uninstall(); }

    HeldAnimationTime(const HeldAnimationTime&) = delete;
    HeldAnimationTime& operator=(const HeldAnimationTime&) = delete;
};

} // namespace velmora::test
