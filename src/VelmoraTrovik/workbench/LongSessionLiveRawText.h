#pragma once

#include <QString>

#include <optional>

namespace velmora {

// The live transcript as a panel shows it: the committed text and, set
// apart by a blank line, the recognition's tail not yet committed.
struct LongSessionLiveRawText {
    QString text;
    // Where the tail begins in `text` (UTF-16); none without a tail.
    std::optional<qsizetype> tailStart;

    bool operator==(const LongSessionLiveRawText&) const = default;
};

// The tail counts only when something is left of it once trimmed.
LongSessionLiveRawText selectableLiveRawText(const QString& committed, const std::optional<QString>& partial);

} // namespace velmora
