#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"

#include <QList>
#include <QString>

namespace velmora::LongSessionInsightService {

// The overview text that the shown cards still back: a line in the summary
// protocol ("SOURCES: S1,S2 | TEXT: ...") keeps its statement only when every
// card it cites is among `displayedItems`; a line without citations is kept
// as it is. Blank lines are dropped; the kept lines, trimmed, are joined by
// line feeds. Pure; any thread.
QString evidenceBoundSummaryDisplayText(
    const QString& summary, const QList<LongSessionInsightItem>& displayedItems);

} // namespace velmora::LongSessionInsightService
