#pragma once

namespace velmora::LongSessionTaskProgress {

// How a small task progress bar looks.
struct Look {
    bool indeterminate = false;
    // Reduce motion with no total: a still capsule instead of a bar.
    bool staticCapsule = false;
    double value = 0;
    bool operator==(const Look&) const = default;
};

// The bar of `current` out of `total` steps; no total: running, unmeasured.
Look inlineLook(int current, int total, bool reduceMotion);

} // namespace velmora::LongSessionTaskProgress
