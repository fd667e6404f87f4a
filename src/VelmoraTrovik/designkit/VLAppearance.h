#pragma once

namespace velmora {

// The appearance a view is drawn in. Every view resolves to one of the two:
// high-contrast variants of a desktop theme count as their light or dark base,
// and contrast is carried separately (VLAccessibilitySettings).
enum class VLAppearance { light, dark };

// The desktop's accessibility preferences that the kit's controls react to.
// Anything the desktop does not tell us is off.
struct VLAccessibilitySettings {
    bool increaseContrast = false;
    bool reduceTransparency = false;
    // Continuous animations stand still on their resting frame.
    bool reduceMotion = false;

    bool operator==(const VLAccessibilitySettings&) const = default;
};

} // namespace velmora
