#pragma once

#include <QString>
#include <QStringList>

// How rolling model inputs are put together: tagged sections separated by
// one blank line, held within a character budget.
namespace velmora::LongSessionInsightService {

// The sections kept, in order, each only when it, the sections kept before
// it and `lastSection` joined by "\n\n" have at most `budget` user-perceived
// characters, followed by `lastSection`, which is always present.
QString sectionsWithinBudget(
    const QStringList& optionalSections, const QString& lastSection, qsizetype budget);

} // namespace velmora::LongSessionInsightService
