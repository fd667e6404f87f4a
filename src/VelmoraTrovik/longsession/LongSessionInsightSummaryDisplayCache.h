#pragma once

#include <QString>

#include <optional>

namespace velmora {

// The insight panel's summary as last worked out, kept until the display
// version, the summary's revision or the natural-summary choice changes.
struct LongSessionInsightSummaryDisplayCache {
    int version = 0;
    int summaryRevision = 0;
    bool natural = false;
    std::optional<QString> value;
};

} // namespace velmora
