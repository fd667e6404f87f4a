#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/UnicodeProperties.h"
#include "VelmoraTrovik/capture/wechat/WeChatPageParser.h"

#include <algorithm>
#include <vector>

// Successive pages of one chat joined into one.
namespace velmora::WeChatPageParser {

namespace {

// At most this many items at the end of the chat and the start of a page
// are compared.
constexpr qsizetype kOverlapWindow = 14;

// A comparison key cut into characters.
struct Key {
    QString text;
    QList<TextRange> characters;

    explicit Key(QString key) : text(std::move(key)), characters(Graphemes::clusters(text)) { }

    qsizetype length() const { return characters.size(); }
    QStringView character(qsizetype i) const
    {
        return QStringView(text).mid(characters[i].location, characters[i].length);
    }
};

bool sameCharacter(QStringView a, QStringView b)
{
    if (a == b)
        return true;
    // Two different single units of Chinese or Latin text are never
    // canonically equivalent; only mixed or composed forms need the check.
    if (a.size() == 1 && b.size() == 1 && Graphemes::isStandaloneUnit(a.front().unicode())
        && Graphemes::isStandaloneUnit(b.front().unicode()))
        return false;
    return Normalization::canonicallyEqual(a, b);
}

double similarity(const Key& a, const Key& b)
{
    const qsizetype la = a.length();
    const qsizetype lb = b.length();
    if (la == 0 || lb == 0)
        return 0;
    const qsizetype n = std::max(la, lb);
    const qsizetype d = std::abs(la - lb);
    if (n < 12 ? d >= 4 : d > n / 4)
        return 0;
    // Edit distance, one row of the table at a time.
    std::vector<qsizetype> previous(lb + 1);
    std::vector<qsizetype> current(lb + 1);
    for (qsizetype j = 0; j <= lb; ++j)
        previous[j] = j;
    for (qsizetype i = 1; i <= la; ++i) {
        current[0] = i;
        for (qsizetype j = 1; j <= lb; ++j) {
            const qsizetype substitution
                = previous[j - 1] + (sameCharacter(a.character(i - 1), b.character(j - 1)) ? 0 : 1);
            current[j] = std::min({ previous[j] + 1, current[j - 1] + 1, substitution });
        }
        std::swap(previous, current);
    }
    return 1.0 - static_cast<double>(previous[lb]) / static_cast<double>(n);
}

// An item with its comparison key, worked out once per page.
struct KeyedItem {
    const WeChatChatItem* item;
    Key key;
};

KeyedItem keyed(const WeChatChatItem& item)
{
    const WeChatChatItem::Message* message = item.asMessage();
    return { &item, Key(comparisonKey(message ? message->text : item.asTimestamp()->text)) };
}

bool contains(const Key& outer, const Key& inner)
{
    return outer.text.contains(inner.text);
}

// Whether an item of the chat and one of the page show the same thing, for
// an overlap of k items.
bool matches(const KeyedItem& a, const KeyedItem& b, qsizetype k)
{
    const WeChatChatItem::Message* ma = a.item->asMessage();
    const WeChatChatItem::Message* mb = b.item->asMessage();
    if (!ma && !mb)
        return a.key.text == b.key.text;
    if (!ma || !mb)
        return false;
    if (ma->side != mb->side)
        return false;
    if (a.key.text.isEmpty() || b.key.text.isEmpty())
        return false;
    // One short message alone never proves an overlap.
    if (k == 1 && a.key.length() <= 3)
        return false;
    if (a.key.text == b.key.text)
        return true;
    if (a.key.length() >= 8 && b.key.length() >= 8 && (contains(a.key, b.key) || contains(b.key, a.key)))
        return true;
    return similarity(a.key, b.key) >= 0.86;
}

} // namespace

QString normalizeForComparison(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    UnicodeProperties::forEachScalar(text, [&](char32_t c) {
        if (UnicodeProperties::isLetter(c) || UnicodeProperties::isMark(c) || UnicodeProperties::isNumber(c)
            || (c >= 0x4E00 && c <= 0x9FFF))
            kept.append(QChar::fromUcs4(c));
        return true;
    });
    return kept;
}

QString comparisonKey(const QString& text)
{
    return TextFolding::folded(normalizeForComparison(text), FoldOption::lowercase);
}

double characterSimilarity(const QString& a, const QString& b)
{
    return similarity(Key(a), Key(b));
}

QList<WeChatChatItem> collapseRedundantTimestamps(const QList<WeChatChatItem>& items)
{
    QList<WeChatChatItem> output;
    std::optional<QString> rememberedKey;
    for (const WeChatChatItem& item : items) {
        const WeChatChatItem::Timestamp* timestamp = item.asTimestamp();
        if (!timestamp) {
            output.append(item);
            continue;
        }
        QString key = comparisonKey(timestamp->text);
        if (rememberedKey && key == *rememberedKey)
            continue;
        if (!output.isEmpty() && output.back().asTimestamp())
            output.removeLast();
        output.append(item);
        rememberedKey = std::move(key);
    }
    if (!output.isEmpty() && output.back().asTimestamp())
        output.removeLast();
    return output;
}

QList<WeChatChatItem> stitchPages(const QList<QList<WeChatChatItem>>& pages)
{
    QList<WeChatChatItem> chat;
    for (const QList<WeChatChatItem>& page : pages) {
        if (page.isEmpty())
            continue;
        if (chat.isEmpty()) {
            chat = page;
            continue;
        }
        const qsizetype K = std::min({ page.size(), chat.size(), kOverlapWindow });
        std::vector<KeyedItem> tail;
        std::vector<KeyedItem> head;
        for (qsizetype i = chat.size() - K; i < chat.size(); ++i)
            tail.push_back(keyed(chat[i]));
        for (qsizetype i = 0; i < K; ++i)
            head.push_back(keyed(page[i]));

        qsizetype overlap = 0;
        for (qsizetype k = K; k >= 1 && overlap == 0; --k) {
            bool fits = true;
            for (qsizetype i = 0; i < k && fits; ++i)
                fits = matches(tail[static_cast<size_t>(K - k + i)], head[static_cast<size_t>(i)], k);
            if (fits)
                overlap = k;
        }
        for (qsizetype i = overlap; i < page.size(); ++i)
            chat.append(page[i]);
    }
    return collapseRedundantTimestamps(chat);
}

} // namespace velmora::WeChatPageParser
