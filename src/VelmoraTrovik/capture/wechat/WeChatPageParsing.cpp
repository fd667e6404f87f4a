#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/RegularExpression.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"
#include "VelmoraTrovik/capture/wechat/WeChatPageParser.h"

#include <algorithm>
#include <cmath>

// One page's recognised lines as chat items.
namespace velmora::WeChatPageParser {

namespace {

using MessageSide = WeChatChatItem::MessageSide;

const RegularExpression& timestampPattern()
{
    static const RegularExpression pattern = RegularExpression::compile(
        uR"(^(?:(?:\d{4}年)?\d{1,2}月\d{1,2}日\s*)?(?:(?:昨天|前天|今天|星期[一二三四五六日天]|周[一二三四五六日天])\s*)?(?:(?:早上|上午|中午|下午|晚上|凌晨)\s*)?\d{1,2}:\d{2}$|^(?:\d{4}[/-]\d{1,2}[/-]\d{1,2})(?:\s+\d{1,2}:\d{2})?$|^以下是新消息$|^以上是打招呼的内容$|撤回了一条消息$|拍了拍)")
                                                 .value();
    return pattern;
}

// Where a member count at the end of a title begins: white space, an ASCII
// or full-width opening parenthesis, decimal digits of any script, the
// closing one; the title's size when it ends in none. Read backwards once, so
// a window title of any length costs one pass.
qsizetype memberCountStart(QStringView text)
{
    qsizetype at = text.size();
    if (at == 0 || (text[at - 1] != u')' && text[at - 1] != u'）'))
        return text.size();
    --at;
    const qsizetype digitsEnd = at;
    while (at > 0) {
        qsizetype start = at - 1;
        if (text[start].isLowSurrogate() && start > 0 && text[start - 1].isHighSurrogate())
            --start;
        const char32_t c = start + 1 < at ? QChar::surrogateToUcs4(text[start], text[start + 1])
                                          : char32_t(text[start].unicode());
        if (!UnicodeProperties::isDecimalDigit(c))
            break;
        at = start;
    }
    if (at == digitsEnd || at == 0 || (text[at - 1] != u'(' && text[at - 1] != u'（'))
        return text.size();
    --at;
    // White space lies in the BMP, so it is read a code unit at a time.
    while (at > 0 && UnicodeProperties::isWhiteSpace(text[at - 1].unicode()))
        --at;
    return at;
}

QString trimmed(const QString& text)
{
    return TextTrimming::trimmedWhitespacesAndNewlines(text);
}

double right(const QRectF& r)
{
    return r.x() + r.width();
}

double bottom(const QRectF& r)
{
    return r.y() + r.height();
}

double midY(const QRectF& r)
{
    return r.y() + r.height() / 2;
}

// The union of two rectangles with non-negative sizes, a line of height 0
// included (QRectF's own union passes over empty rectangles).
QRectF unite(const QRectF& a, const QRectF& b)
{
    const double x = std::min(a.x(), b.x());
    const double y = std::min(a.y(), b.y());
    return QRectF(x, y, std::max(right(a), right(b)) - x, std::max(bottom(a), bottom(b)) - y);
}

// A single ASCII character: one code unit below 0x80.
bool isAsciiCharacter(QStringView character)
{
    return character.size() == 1 && character.front().unicode() < 0x80;
}

struct OpenBubble {
    MessageSide side;
    QString sender;
    QStringList lines;
    QRectF rect;
};

struct PendingSender {
    QString name;
    double labelBottom;
};

} // namespace

QString cleanContactTitle(const QString& title)
{
    QString text = trimmed(title);
    text.truncate(memberCountStart(text));
    text = trimmed(text);
    if (text.isEmpty() || text == QStringLiteral("微信") || text == QStringLiteral("WeChat"))
        return QStringLiteral("对方");
    return text;
}

bool isSystemTimestampOrNotice(const QString& text, const QRectF& rect)
{
    const QString line = trimmed(text);
    if (line.isEmpty() || Graphemes::count(line) > 32)
        return false;
    if (std::abs(rect.x() + rect.width() / 2 - 0.5) > 0.19)
        return false;
    if (rect.width() > 0.56)
        return false;
    // The line is a notice only when every test holds: one the pattern
    // cannot be run over to the end is read as a message.
    const auto found = timestampPattern().contains(line);
    return found && *found;
}

QList<PositionedObservation> sortedIntoReadingOrder(const QList<PositionedObservation>& observations)
{
    // Grouping rows after a sort by top edge keeps the order consistent for
    // any set of lines; a pairwise "same row, else higher first" comparison
    // is not transitive and cannot be sorted by.
    QList<PositionedObservation> byTop = observations;
    std::stable_sort(
        byTop.begin(), byTop.end(), [](const PositionedObservation& a, const PositionedObservation& b) {
            return a.rect.y() < b.rect.y();
        });

    QList<PositionedObservation> ordered;
    ordered.reserve(byTop.size());
    qsizetype rowStart = 0;
    const auto closeRow = [&] {
        std::stable_sort(ordered.begin() + rowStart, ordered.end(),
            [](const PositionedObservation& a, const PositionedObservation& b) {
                return a.rect.x() < b.rect.x();
            });
        rowStart = ordered.size();
    };
    for (const PositionedObservation& line : byTop) {
        if (rowStart < ordered.size()) {
            const QRectF& first = ordered[rowStart].rect;
            const double tolerance = 0.45 * std::min(first.height(), line.rect.height());
            if (std::abs(midY(line.rect) - midY(first)) > tolerance)
                closeRow();
        }
        ordered.append(line);
    }
    closeRow();
    return ordered;
}

QString joinBubbleLines(const QStringList& lines)
{
    if (lines.isEmpty())
        return QString();
    QString result = lines.front();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        bool space = false;
        if (!result.isEmpty() && !line.isEmpty()) {
            const QList<TextRange> resultClusters = Graphemes::clusters(result);
            const TextRange lastRange = resultClusters.back();
            const QStringView last = QStringView(result).mid(lastRange.location, lastRange.length);
            const TextRange firstRange = Graphemes::clusters(line).front();
            const QStringView first = QStringView(line).mid(firstRange.location, firstRange.length);
            if (isAsciiCharacter(last) && isAsciiCharacter(first)) {
                const char16_t c = last.front().unicode();
                space = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
                    || c == u',';
            }
        }
        if (space)
            result += QLatin1Char(' ');
        result += line;
    }
    return trimmed(result);
}

QList<WeChatChatItem> parseObservations(
    const QList<PositionedObservation>& observations, const QString& defaultOtherSender)
{
    if (observations.isEmpty())
        return {};
    const QString defaultSender = cleanContactTitle(defaultOtherSender);
    const QList<PositionedObservation> sorted = sortedIntoReadingOrder(observations);

    QList<double> heights;
    heights.reserve(sorted.size());
    for (const PositionedObservation& o : sorted)
        heights.append(o.rect.height());
    std::sort(heights.begin(), heights.end());
    const double m = heights[heights.size() / 2];

    QList<WeChatChatItem> items;
    std::optional<OpenBubble> bubble;
    std::optional<PendingSender> pending;
    const auto flushOpenBubble = [&] {
        if (bubble) {
            QString text = joinBubbleLines(bubble->lines);
            if (!text.isEmpty())
                items.append(WeChatChatItem::message(bubble->side, bubble->sender, std::move(text)));
        }
        bubble.reset();
    };

    for (const PositionedObservation& o : sorted) {
        const QString text = trimmed(o.text);
        if (text.isEmpty())
            continue;
        const QRectF& r = o.rect;

        if (isSystemTimestampOrNotice(text, r)) {
            flushOpenBubble();
            items.append(WeChatChatItem::timestamp(text));
            pending.reset();
            continue;
        }

        MessageSide side;
        QString sender;
        if (o.hasSelfGreenTint || (right(r) >= 0.78 && r.x() >= 0.17)) {
            side = MessageSide::me;
            sender = QStringLiteral("我");
        } else if (!o.hasBubbleBackground && r.x() < 0.22 && r.width() < 0.34 && Graphemes::count(text) <= 18
            && r.height() <= 0.92 * m) {
            // A group member's name above their bubble.
            flushOpenBubble();
            pending = PendingSender { text, bottom(r) };
            continue;
        } else {
            side = MessageSide::other;
            sender = pending && r.y() - pending->labelBottom <= 1.8 * m ? pending->name : defaultSender;
        }

        bool continues = false;
        if (bubble && bubble->side == side) {
            const double gap = r.y() - bottom(bubble->rect);
            const bool leftAligned = std::abs(r.x() - bubble->rect.x()) <= 0.065;
            const bool aligned = side == MessageSide::me
                ? std::abs(right(r) - right(bubble->rect)) <= 0.065 || leftAligned
                : leftAligned;
            continues = gap >= -0.5 * m && gap <= 1.15 * m && aligned;
        }
        if (continues) {
            bubble->lines.append(text);
            bubble->rect = unite(bubble->rect, r);
        } else {
            flushOpenBubble();
            bubble = OpenBubble { side, sender, QStringList { text }, r };
        }
        pending.reset();
    }
    flushOpenBubble();
    return items;
}

} // namespace velmora::WeChatPageParser
