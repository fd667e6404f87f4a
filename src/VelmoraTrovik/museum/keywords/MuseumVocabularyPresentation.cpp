/*
 * Turns a museum snapshot into sorted rows for the vocabulary panel and answers searches over
 * them. The constructor joins the keywords with their topics, stores a normalised search text in
 * each row and sorts once; filtered() walks that list, so its matches come in the same order. Row
 * texts and search input pass through the same normalized(), without which the plain substring
 * test would miss equal words written differently.
 */
#include "VelmoraTrovik/museum/keywords/MuseumVocabularyPresentation.h"

#include "VelmoraTrovik/museum/text/MuseumConceptMatcher.h"

#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QHash>

#include <algorithm>

namespace velmora {

namespace {

// The mode number is also the sort rank in compareRows, so changing the enum values would reorder
// the groups. Pending is tested first: a pending keyword is a candidate whatever its enabled flag
// says.
int listOf(const MuseumKeyword& keyword)
{
    if (keyword.isPending())
        return MuseumVocabularyPresentation::candidatesMode;
    return keyword.enabled ? MuseumVocabularyPresentation::enabledMode
                           : MuseumVocabularyPresentation::disabledMode;
}

// Larger first; a value against none goes first when positive and last when
// negative, and is a tie when zero.
template <class T> int descending(const std::optional<T>& a, const std::optional<T>& b)
{
    if (a && b)
        return *a == *b ? 0 : (*a > *b ? -1 : 1);
    if (a)
        return *a > 0 ? -1 : (*a < 0 ? 1 : 0);
    if (b)
        return *b > 0 ? 1 : (*b < 0 ? -1 : 0);
    return 0;
}

// -1 when `a` goes first, 1 when `b` does; equal rows keep their order.
int compareRows(const MuseumVocabularyRow& a, const MuseumVocabularyRow& b)
{
    const int rankA = listOf(a.keyword);
    const int rankB = listOf(b.keyword);
    if (rankA != rankB)
        return rankA < rankB ? -1 : 1;
    // The ranks are equal by now, so both rows are candidates or neither is. Among candidates the
    // score is weighed before the occurrences.
    if (a.keyword.isPending() && b.keyword.isPending()) {
        const auto& scoreA = a.keyword.discoveryScore;
        const auto& scoreB = b.keyword.discoveryScore;
        if (scoreA.has_value() != scoreB.has_value())
            return descending(scoreA, scoreB);
        if (const int order = descending(scoreA, scoreB))
            return order;
    }
    if (a.occurrences.has_value() != b.occurrences.has_value())
        return descending(a.occurrences, b.occurrences);
    if (const int order = descending(a.occurrences, b.occurrences))
        return order;
    const auto names = CodePointOrder::compare(a.keyword.name, b.keyword.name);
    return names < 0 ? -1 : (names > 0 ? 1 : 0);
}

} // namespace

MuseumVocabularyPresentation::MuseumVocabularyPresentation(const MuseumSnapshot& snapshot)
    : m_id(QUuid::createUuid())
{
    // The pointers refer to snapshot.topics and are used within this constructor alone; the rows
    // hold their own copy of the keyword.
    QHash<QString, const MuseumTopic*> topics;
    for (const MuseumTopic& topic : snapshot.topics)
        topics.insert(topic.keyword.id, &topic);

    for (const MuseumKeyword& keyword : snapshot.rules.keywords) {
        MuseumVocabularyRow row;
        row.keyword = keyword;
        // value() gives null for an id without a topic; the row then keeps absent occurrences and
        // zero records.
        if (const MuseumTopic* topic = topics.value(keyword.id)) {
            row.occurrences = topic->occurrenceCount();
            row.records = static_cast<int>(topic->visible().size());
        }
        const auto excluded = snapshot.rules.excludedRecords.find(keyword.id);
        row.hasExclusions = excluded != snapshot.rules.excludedRecords.end() && !excluded->second.empty();
        QStringList forms { normalized(keyword.name) };
        for (const QString& alias : keyword.aliases)
            forms.append(normalized(alias));
        row.searchText = forms.join(QChar(u'\0'));
        m_rows.append(std::move(row));
    }
    std::stable_sort(m_rows.begin(), m_rows.end(),
        [](const MuseumVocabularyRow& a, const MuseumVocabularyRow& b) { return compareRows(a, b) < 0; });
}

QList<MuseumVocabularyRow> MuseumVocabularyPresentation::filtered(int mode, QStringView search) const
{
    const QString needle = normalized(search);
    QList<MuseumVocabularyRow> kept;
    for (const MuseumVocabularyRow& row : m_rows) {
        if (listOf(row.keyword) != mode)
            continue;
        if (!needle.isEmpty() && !row.searchText.contains(needle))
            continue;
        kept.append(row);
    }
    return kept;
}

// Composes before folding, so that a letter followed by a combining accent is folded as one
// character, and closes the script gaps last. Full-width "ＡＢＣ" with blanks around it becomes
// "abc", and "Web 设计" becomes "web设计".
QString MuseumVocabularyPresentation::normalized(QStringView text)
{
    const QString composed = Normalization::nfc(TextTrimming::trimmedWhitespacesAndNewlines(text));
    return MuseumConceptMatcher::withoutScriptGaps(
        TextFolding::folded(composed, FoldOption::caseFold | FoldOption::width | FoldOption::composed));
}

} // namespace velmora
