/*
 * Gathers the screen's backend texts into one value that is compared as a whole. An optional field
 * can hold no message at all; the plain ones hold a message object at any time.
 */
#pragma once

#include "VelmoraTrovik/longsession/LongSessionMessage.h"

#include <optional>

namespace velmora {

// The texts the backend produced for the long-session screen, as messages.
struct LongSessionViewMessages {
    std::optional<LongSessionMessage> errorMessage;
    std::optional<LongSessionMessage> historyError;
    LongSessionMessage statusDetail;
    LongSessionMessage structureStatusLabel;
    std::optional<LongSessionMessage> rawEditError;
    std::optional<LongSessionMessage> structureError;
    LongSessionMessage throughputStatus;
    std::optional<LongSessionMessage> recognitionRetryStatus;
    std::optional<LongSessionMessage> insightError;
    std::optional<LongSessionMessage> insightFallbackNotice;
    LongSessionMessage fileImportStatus;
    std::optional<LongSessionMessage> fileProgressNotice;
    std::optional<LongSessionMessage> insightStageStatusText;

    // Memberwise: a difference in one message makes two values unequal, and a field added above
    // joins the comparison by itself.
    bool operator==(const LongSessionViewMessages&) const = default;
};

} // namespace velmora
