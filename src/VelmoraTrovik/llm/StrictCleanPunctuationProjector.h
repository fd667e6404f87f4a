#pragma once

#include <QString>

namespace velmora {

// Transfers a candidate's sentence boundaries and clause-force punctuation
// onto the source text it was aligned with. Pure.
struct StrictCleanPunctuationProjector {
    struct Result {
        QString text;
        bool applied = false;
        qint64 transferredBoundaryCount = 0;
        qint64 transferredPunctuationCount = 0;
        qint64 alignedAnchorCount = 0;

        bool operator==(const Result&) const = default;
    };

    static Result project(const QString& source, const QString& candidate);
};

} // namespace velmora
