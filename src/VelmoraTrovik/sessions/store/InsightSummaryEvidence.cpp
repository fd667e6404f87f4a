/*
 * Filters an overview against the cards on display by collecting their `seq` numbers, parsing the
 * text one line at a time, and testing each line's cited ids against that set.
 */
#include "VelmoraTrovik/sessions/store/InsightSummaryEvidence.h"

#include "VelmoraTrovik/sessions/store/InsightSummaryProtocol.h"

#include "VelmoraBase/text/TextTrimming.h"

#include <QSet>

#include <algorithm>

namespace velmora::LongSessionInsightService {

QString evidenceBoundSummaryDisplayText(
    const QString& summary, const QList<LongSessionInsightItem>& displayedItems)
{
    QSet<qint64> shown;
    for (const LongSessionInsightItem& item : displayedItems)
        shown.insert(item.seq);
    QStringList kept;
    for (const QString& line : summary.split(u'\n')) {
        const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(line);
        if (trimmed.isEmpty())
            continue;
        // The parser refuses its whole input at the first bad line, so each line is parsed alone
        // and a plain one costs only itself.
        const std::optional<QList<SummaryProtocolLine>> parsed = parsedSummaryProtocol(trimmed);
        if (!parsed || parsed->size() != 1) {
            kept.append(trimmed);
            continue;
        }
        const SummaryProtocolLine& cited = parsed->first();
        // With cards 1 and 2 shown, "SOURCES: S1,S3 | TEXT: a" is dropped because 3 is not in the
        // set.
        if (std::all_of(cited.sourceIDs.cbegin(), cited.sourceIDs.cend(),
                [&](qint64 id) { return shown.contains(id); }))
            kept.append(cited.body);
    }
    return kept.join(u'\n');
}

} // namespace velmora::LongSessionInsightService
