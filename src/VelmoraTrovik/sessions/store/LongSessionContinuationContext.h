#pragma once

#include <QString>
#include <QUuid>

namespace velmora {

// An open continuation, as its recorder keeps it.
struct LongSessionContinuationContext {
    QUuid id;
    QString baselineRaw;
    double baseDurationSeconds = 0;
    int nextSegmentIndex = 0;

    bool operator==(const LongSessionContinuationContext&) const = default;
};

enum class LongSessionContinuationError { emptyOriginal, alreadyActive, sourceChanged, invalidSegment };

} // namespace velmora
