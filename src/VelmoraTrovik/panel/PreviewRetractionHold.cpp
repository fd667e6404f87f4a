#include "VelmoraTrovik/panel/PreviewRetractionHold.h"

#include "VelmoraBase/text/Graphemes.h"

namespace velmora {

PreviewRetractionHold::Split PreviewRetractionHold::split(QStringView text, qint64 lockedLength)
{
    if (lockedLength <= 0)
        return { QString(), text.toString() };
    const QString locked = Graphemes::prefix(text, qsizetype(lockedLength));
    return { locked, text.mid(locked.size()).toString() };
}

std::optional<QString> PreviewRetractionHold::heldRetraction(
    const QString& text, const QString& shownText, bool isActive, qint64 lockedTextLength)
{
    if (!isActive || text.isEmpty() || text == shownText)
        return std::nullopt;
    // A character prefix: the shown text must break between two characters
    // exactly where the new text ends, or the cut splits a character.
    if (!shownText.startsWith(text) || !Graphemes::isBoundary(shownText, text.size()))
        return std::nullopt;
    const qsizetype count = Graphemes::count(text);
    const qsizetype cut = Graphemes::count(shownText) - count;
    if (cut < 1 || cut > kMaximumHeldCut)
        return std::nullopt;
    if (count < lockedTextLength)
        return std::nullopt;
    return text;
}

} // namespace velmora
