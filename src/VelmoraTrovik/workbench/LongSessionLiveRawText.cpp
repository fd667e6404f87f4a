/*
 * Joins the committed text and a trimmed partial into one string, recording where the partial
 * begins.
 */
#include "VelmoraTrovik/workbench/LongSessionLiveRawText.h"

#include "VelmoraBase/text/TextTrimming.h"

namespace velmora {

LongSessionLiveRawText selectableLiveRawText(const QString& committed, const std::optional<QString>& partial)
{
    LongSessionLiveRawText live { committed, std::nullopt };
    const QString tail = partial ? TextTrimming::trimmedWhitespacesAndNewlines(*partial) : QString();
    if (tail.isEmpty())
        return live;
    if (!committed.isEmpty())
        live.text += QStringLiteral("\n\n");
    // Taken after the separator: "abc" with " de " gives tailStart 5, an empty committed text 0.
    live.tailStart = live.text.size();
    live.text += tail;
    return live;
}

} // namespace velmora
