/*
 * Replaces learned sources in a text with their replacements and records each change. A snapshot
 * is prepared once: it drops conflicting and repeated rules, sorts the rest, hashes them, and
 * indexes them by first character. revise then walks the text from left to right and looks up only
 * the rules that start with the current character. Matching uses NFC-normalised grapheme clusters,
 * whereas offsets and copied text come from the original string.
 */
#include "VelmoraTrovik/correction/UserLearnedCorrectionReviser.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QSet>

#include <algorithm>

namespace velmora {

namespace {

// Splits text into NFC clusters and, on request, notes where each begins in the original. An "e"
// with a separate U+0301 followed by "x" gives two items with boundaries 0, 2 and 3. The list
// passed in must be empty, as entries are appended.
QStringList characters(const QString& text, QList<qsizetype>* boundaries = nullptr)
{
    QStringList out;
    const auto clusters = Graphemes::clusters(text);
    out.reserve(clusters.size());
    if (boundaries) {
        boundaries->reserve(clusters.size() + 1);
        boundaries->append(0);
    }
    for (const auto& range : clusters) {
        const QString c = text.mid(range.location, range.length);
        // A single ASCII unit is already in NFC, so the normalisation call is spared.
        const bool ascii = c.size() == 1 && c[0].unicode() < 0x80;
        out.append(ascii ? c : Normalization::nfc(c));
        if (boundaries)
            boundaries->append(range.location + range.length);
    }
    return out;
}

bool isASCIIAlphanumeric(const QString& c)
{
    if (c.size() != 1)
        return false;
    const char16_t u = c[0].unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

// Judges a cluster by its first scalar. It is wider than the ASCII test above: that one decides
// whether a rule's edge needs a boundary, this one whether a neighbour breaks it.
bool isLetterOrNumber(const QString& c)
{
    const char32_t s = UnicodeProperties::firstScalar(c);
    return UnicodeProperties::isLetter(s) || UnicodeProperties::isNumber(s);
}

} // namespace

QJsonObject UserLearnedCorrectionReviser::Rule::toJson() const
{
    return QJsonObject {
        { QStringLiteral("source"), source },
        { QStringLiteral("replacement"), replacement },
        { QStringLiteral("score"), score },
    };
}

std::optional<UserLearnedCorrectionReviser::Rule> UserLearnedCorrectionReviser::Rule::fromJson(
    const QJsonObject& object)
{
    const JsonReader reader(object);
    auto source = reader.required<QString>(u"source");
    auto replacement = reader.required<QString>(u"replacement");
    auto score = reader.required<qint64>(u"score");
    // All three members are needed; one missing or unreadable makes the whole rule absent.
    if (!source || !replacement || !score)
        return std::nullopt;
    return Rule { *source, *replacement, *score };
}

QJsonObject UserLearnedCorrectionReviser::Edit::toJson() const
{
    return QJsonObject {
        { QStringLiteral("source"), source },
        { QStringLiteral("replacement"), replacement },
        { QStringLiteral("sourceUTF16Offset"), sourceUTF16Offset },
        { QStringLiteral("sourceUTF16Length"), sourceUTF16Length },
    };
}

std::optional<UserLearnedCorrectionReviser::Edit> UserLearnedCorrectionReviser::Edit::fromJson(
    const QJsonObject& object)
{
    const JsonReader reader(object);
    auto source = reader.required<QString>(u"source");
    auto replacement = reader.required<QString>(u"replacement");
    auto offset = reader.required<qint64>(u"sourceUTF16Offset");
    auto length = reader.required<qint64>(u"sourceUTF16Length");
    if (!source || !replacement || !offset || !length)
        return std::nullopt;
    return Edit { *source, *replacement, *offset, *length };
}

UserLearnedCorrectionReviser::Snapshot::Snapshot(const QList<Rule>& input)
{
    // Canonically equal sources match the same text: they are one source, and
    // taught two ways it is a conflict.
    QHash<QString, QSet<QString>> replacementsBySource;
    // Collects the distinct replacements of each source, with the source in NFC, so that the next
    // pass can tell a conflict from a mere repetition.
    for (const Rule& rule : input)
        replacementsBySource[Normalization::nfc(rule.source)].insert(rule.replacement);
    QSet<QString> seen;
    for (const Rule& rule : input) {
        // A source taught as both "b" and "c" loses all its rules. One repeated with the same
        // replacement keeps its first rule, including that rule's score.
        if (replacementsBySource.value(Normalization::nfc(rule.source)).size() > 1
            || seen.contains(rule.source))
            continue;
        seen.insert(rule.source);
        rules.append(rule);
    }
    // The digest is hashed in this order, so the same set of rules gives the same digest however
    // the input was ordered.
    std::stable_sort(rules.begin(), rules.end(), [](const Rule& a, const Rule& b) {
        const auto bySource = CodePointOrder::compare(a.source, b.source);
        if (bySource != 0)
            return bySource < 0;
        return CodePointOrder::compare(a.replacement, b.replacement) < 0;
    });

    QString digestText = QStringLiteral("user-learned-correction-v1");
    // Separators keep neighbouring fields apart: "ab" to "c" and "a" to "bc" hash differently. The
    // score is not included.
    for (const Rule& rule : rules) {
        digestText += QChar(u'\u0000');
        digestText += rule.source;
        digestText += QChar(u'\u0001');
        digestText += rule.replacement;
    }
    digest = LongSessionStableSHA256::hexDigest(digestText);

    for (const Rule& rule : rules) {
        // An empty source has no first character to index. Such a rule stays in the list and the
        // digest but never matches.
        if (rule.source.isEmpty())
            continue;
        CompiledRule compiled { rule, characters(rule.source), false, false };
        // Only an edge that is an ASCII letter or digit asks for a boundary, so a rule that starts
        // or ends with another character may match inside a run of text.
        compiled.leadingEdgeNeedsBoundary = isASCIIAlphanumeric(compiled.sourceCharacters.first());
        compiled.trailingEdgeNeedsBoundary = isASCIIAlphanumeric(compiled.sourceCharacters.last());
        compiledByFirstCharacter[compiled.sourceCharacters.first()].append(std::move(compiled));
    }
    // Longest source first, then the higher score, because revise takes the first rule that fits.
    // With "new" and "new york" in the list, the longer one gets its chance first.
    for (auto& list : compiledByFirstCharacter) {
        std::stable_sort(list.begin(), list.end(), [](const CompiledRule& a, const CompiledRule& b) {
            if (a.sourceCharacters.size() != b.sourceCharacters.size())
                return a.sourceCharacters.size() > b.sourceCharacters.size();
            return a.rule.score > b.rule.score;
        });
    }
}

UserLearnedCorrectionReviser::Result UserLearnedCorrectionReviser::revise(
    const QString& text, const Snapshot& snapshot)
{
    if (text.isEmpty() || snapshot.rules.isEmpty())
        return { text, {} };
    // offsets has one entry more than chars, so offsets[j + 1] and offsets[end] are valid up to
    // the end of the text.
    QList<qsizetype> offsets;
    const QStringList chars = characters(text, &offsets);
    const qsizetype n = chars.size();
    Result result;
    result.text.reserve(text.size());
    qsizetype j = 0;
    while (j < n) {
        const CompiledRule* winner = nullptr;
        const auto found = snapshot.compiledByFirstCharacter.constFind(chars[j]);
        if (found != snapshot.compiledByFirstCharacter.cend()) {
            for (const CompiledRule& rule : *found) {
                const qsizetype length = rule.sourceCharacters.size();
                if (j + length > n)
                    continue;
                bool equal = true;
                for (qsizetype k = 0; k < length && equal; ++k)
                    equal = chars[j + k] == rule.sourceCharacters[k];
                if (!equal)
                    continue;
                // Keeps a source such as "cat" from matching inside "concat", where an "n" stands
                // before it. The start and end of the text count as boundaries.
                if (rule.leadingEdgeNeedsBoundary && j > 0 && isLetterOrNumber(chars[j - 1]))
                    continue;
                if (rule.trailingEdgeNeedsBoundary && j + length < n && isLetterOrNumber(chars[j + length]))
                    continue;
                winner = &rule;
                break;
            }
        }
        // The cluster is copied from the original text, so what no rule touches keeps its exact
        // spelling.
        if (!winner) {
            result.text += text.mid(offsets[j], offsets[j + 1] - offsets[j]);
            ++j;
            continue;
        }
        const qsizetype end = j + winner->sourceCharacters.size();
        result.text += winner->rule.replacement;
        // The range is measured in the original text and can be longer than the rule's source: a
        // one-unit "é" that matches "e" plus U+0301 is recorded with length 2.
        result.edits.append(
            Edit { winner->rule.source, winner->rule.replacement, offsets[j], offsets[end] - offsets[j] });
        // Continues after the matched source, so a replacement is never matched again and the
        // edits come out in ascending order without overlaps.
        j = end;
    }
    return result;
}

} // namespace velmora
