#pragma once

#include <QString>

namespace velmora {

// Applies the user's learned corrections to recognised text.
struct UserLearnedCorrectionReviser {
    // One learned correction; the score only breaks ties between sources of equal length.
    struct Rule {
        QString source {};
        QString replacement {};
        qint64 score = 0;

        bool operator==(const Rule&) const = default;
    };
};

} // namespace velmora
