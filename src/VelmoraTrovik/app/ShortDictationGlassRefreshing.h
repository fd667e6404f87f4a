#pragma once

namespace velmora {

// The content of the short-dictation panel whose surface must be re-asserted
// after the panel's frame settles: the window system may have painted a
// background behind it in the meantime.
class ShortDictationGlassRefreshing {
public:
    virtual ~ShortDictationGlassRefreshing() = default;
    virtual void refreshLiquidGlass() = 0;
};

} // namespace velmora
