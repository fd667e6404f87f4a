#pragma once

#include <QString>

namespace velmora {

// Carries a rewrite's punctuation, spaces and line breaks back onto the
// dictated source, only into gaps where both texts agree on the surrounding
// characters; every other source character stays. Pure; safe from any thread.
struct StrictCleanPunctuationProjector {
    static inline const QString kPolicyVersion = QStringLiteral("strict-clean-punctuation-projection-v1");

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
