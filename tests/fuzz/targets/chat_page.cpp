// The recognised text of captured chat pages, as the capture hands it to
// the page parser: one observation per line, "x y width height flags|text"
// in fractions of the message pane ("g" in the flags for the green of the
// user's bubbles, "b" for a bubble's background), "===" before each further
// page. The items of a page hold no more text than its lines, and a chat
// stitched from pages no more items than the pages.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/capture/wechat/WeChatPageParser.h"

#include <cmath>

namespace Parser = velmora::WeChatPageParser;
using velmora::WeChatChatItem;
using velmora::fuzz::require;

namespace {

double fraction(QStringView text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

qsizetype textSize(const QList<WeChatChatItem>& items)
{
    qsizetype size = 0;
    for (const WeChatChatItem& item : items) {
        if (const auto* message = std::get_if<WeChatChatItem::Message>(&item.value))
            size += message->text.size();
        else
            size += std::get<WeChatChatItem::Timestamp>(item.value).text.size();
    }
    return size;
}

} // namespace

VELMORA_FUZZ_TARGET(chat_page)
{
    QString text;
    if (!velmora::fuzz::decodeUtf8(input, text))
        return;
    QList<QList<Parser::PositionedObservation>> pages { {} };
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (line.trimmed() == u"===") {
            pages.append(QList<Parser::PositionedObservation>());
            continue;
        }
        const qsizetype bar = line.indexOf(u'|');
        if (bar < 0)
            continue;
        const QList<QStringView> fields = line.first(bar).split(u' ', Qt::SkipEmptyParts);
        Parser::PositionedObservation observation;
        observation.text = line.sliced(bar + 1).trimmed().toString();
        if (observation.text.isEmpty())
            continue;
        observation.rect = QRectF(fraction(fields.value(0)), fraction(fields.value(1)),
            fraction(fields.value(2)), fraction(fields.value(3)));
        observation.hasSelfGreenTint = fields.value(4).contains(u'g');
        observation.hasBubbleBackground = fields.value(4).contains(u'b');
        pages.last().append(observation);
    }

    QList<QList<WeChatChatItem>> parsed;
    qsizetype itemCount = 0;
    for (const QList<Parser::PositionedObservation>& page : pages) {
        require(Parser::sortedIntoReadingOrder(page).size() == page.size(), "reading order keeps every line");
        qsizetype lines = 0;
        for (const Parser::PositionedObservation& observation : page)
            lines += observation.text.size() + 1;
        const QList<WeChatChatItem> items = Parser::parseObservations(page, QStringLiteral("张三 (12)"));
        require(textSize(items) <= lines, "a page's items hold no more text than its lines");
        itemCount += items.size();
        parsed.append(items);
    }
    require(
        Parser::stitchPages(parsed).size() <= itemCount, "a stitched chat has no more items than its pages");
    if (pages.size() >= 2 && !pages[0].isEmpty() && !pages[1].isEmpty()) {
        const double similarity = Parser::characterSimilarity(pages[0][0].text, pages[1][0].text);
        require(similarity >= 0 && similarity <= 1, "a similarity lies between 0 and 1");
    }
    require(!Parser::cleanContactTitle(text).isEmpty(), "a contact title is never empty");
}
