#include "VelmoraTrovik/sessions/insights/InsightModelInput.h"

#include "VelmoraTrovik/sessions/store/InsightText.h"

namespace velmora::LongSessionInsightService {

QString sectionsWithinBudget(
    const QStringList& optionalSections, const QString& lastSection, qsizetype budget)
{
    const QString separator = QStringLiteral("\n\n");
    QStringList kept;
    for (const QString& section : optionalSections) {
        // Counted on the joined text: a section that ends in a carriage
        // return forms one character with the separator after it.
        const QStringList trial = kept + QStringList { section, lastSection };
        if (InsightText::length(trial.join(separator)) <= budget)
            kept.append(section);
    }
    kept.append(lastSection);
    return kept.join(separator);
}

} // namespace velmora::LongSessionInsightService
