// The rolling cards as generation changes them: appended after a window,
// replaced when a window revised or folded into published cards.

#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

namespace velmora {

void LongSessionInsightScreen::appendInsightItems(const QList<LongSessionInsightItem>& items)
{
    if (items.isEmpty())
        return;
    LongSessionSessionModel::ChangeBatch batch(m_screen);
    QList<LongSessionInsightItem> grown = m_screen.insightItems();
    grown.append(items);
    m_screen.setInsightItems(std::move(grown));
    bumpInsightDisplayVersion();
}

void LongSessionInsightScreen::replaceInsightItems(QList<LongSessionInsightItem> items)
{
    LongSessionSessionModel::ChangeBatch batch(m_screen);
    m_screen.setInsightItems(std::move(items));
    bumpInsightDisplayVersion();
}

} // namespace velmora
