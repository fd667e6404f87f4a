#pragma once

#include <QString>

#include <optional>

namespace velmora {

// Sizes the memory a local model needs before it is loaded.
class ModelResidencyAdvisor {
public:
    // The total size of the regular files below the model folder times
    // `peakFactor`; nothing when the folder cannot be read.
    static std::optional<quint64> estimatedPeakResidentBytes(const QString& modelDirectory, double peakFactor);
};

} // namespace velmora
