#pragma once

namespace velmora {

// Preset pairs of a recognition model and a local structuring model, from
// fastest and smallest to best quality.
struct ModelQualitySpeedTier {
    struct Profile {
        enum class ID { speed, gemmaE2B, balanced, localLight, quality };
    };
};

} // namespace velmora
