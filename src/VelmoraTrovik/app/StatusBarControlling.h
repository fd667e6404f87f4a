#pragma once

namespace velmora {

class StatusBar;

// The menu-bar item as the start-up and the quit see it.
class StatusBarControlling {
public:
    virtual ~StatusBarControlling() = default;
    virtual void attach(StatusBar& bar) = 0;
    virtual void ensureAttached(StatusBar& bar) = 0;
    virtual void detach() = 0;
};

} // namespace velmora
