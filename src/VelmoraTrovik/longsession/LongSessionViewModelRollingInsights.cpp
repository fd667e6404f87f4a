// The rolling cards as generation changes them: appended after a window,
// replaced when a window revised or folded into published cards.

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

namespace velmora {

void LongSessionViewModel::appendInsightItems(const QList<LongSessionInsightItem>& items)
{
    if (items.isEmpty())
        return;
    ChangeBatch batch(*this);
    QList<LongSessionInsightItem> grown = m_insightItems;
    grown.append(items);
    setInsightItems(std::move(grown));
    bumpInsightDisplayVersion();
}

void LongSessionViewModel::replaceInsightItems(QList<LongSessionInsightItem> items)
{
    ChangeBatch batch(*this);
    setInsightItems(std::move(items));
    bumpInsightDisplayVersion();
}

} // namespace velmora
