#pragma once

#include "VelmoraTrovik/correction/CorrectionSample.h"

#include <QList>

namespace velmora {

// Turns a user's edit of a transcript into replacement pairs to learn from.
// Only replacements count: insertions, deletions, changes across a line
// break and changes longer than 120 characters teach nothing. Pure.
struct CorrectionSampleExtractor {
    static QList<CorrectionSample> extract(const QString& before, const QString& after);
};

} // namespace velmora
