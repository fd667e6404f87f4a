/*
 * Compares two versions of a text and returns the short replacements that lead from the old one to
 * the new. Both texts are split into characters and then tokens, and the token diff is reduced to
 * flags that mark removed and inserted tokens. Walking both lists side by side groups neighbouring
 * changes into clusters, close clusters are merged, and what remains is checked and given its
 * context. Cluster positions index the token list, while token positions count characters, so the
 * two must not be mixed.
 */
#include "VelmoraTrovik/correction/CorrectionSampleExtractor.h"

#include "VelmoraBase/compare/Diff.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <vector>

namespace velmora {

namespace {

// Both limits count user-perceived characters, not UTF-16 units.
constexpr qsizetype kContextLength = 20;
constexpr qsizetype kMaximumSideLength = 120;

// The two lists run in parallel, so an index into one is valid in the other. Tokens compare by the
// NFC form, so a composed and a decomposed letter do not show up as a change, while context is
// quoted from the original form.
struct Characters {
    QStringList original;
    QStringList nfc;

    explicit Characters(const QString& text)
    {
        for (const auto& range : Graphemes::clusters(text)) {
            QString c = text.mid(range.location, range.length);
            nfc.append(Normalization::nfc(c));
            original.append(std::move(c));
        }
    }

    // The range is half-open and clamped at both ends, so a caller may ask past either edge: for a
    // change starting at 5, the context from -15 to 5 yields characters 0 to 4.
    QString join(qsizetype from, qsizetype to) const
    {
        QString out;
        for (qsizetype k = std::max<qsizetype>(0, from); k < std::min(to, original.size()); ++k)
            out += original[k];
        return out;
    }
};

struct Token {
    QString text;
    qsizetype start = 0;
    qsizetype end = 0;
    bool isSeparator = false;
};

// Token indices refer to the old text and are half-open; equal indices mean a pure insertion at
// that point.
struct Cluster {
    qsizetype sourceTokenStart = 0;
    qsizetype sourceTokenEnd = 0;
    QString source;
    QString replacement;
};

bool isASCIIAlphanumeric(const QString& c)
{
    if (c.size() != 1)
        return false;
    const char16_t u = c[0].unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

bool isWhiteOrPunctuation(const QString& c)
{
    const char32_t s = UnicodeProperties::firstScalar(c);
    return !c.isEmpty() && (UnicodeProperties::isWhiteSpace(s) || UnicodeProperties::isPunctuation(s));
}

// ASCII letters and digits form words, white space and punctuation form separators, and any other
// character is a token of its own: '用API 2' becomes '用', 'API', ' ' and '2'. Chinese text is
// therefore compared character by character.
std::vector<Token> tokenize(const Characters& chars)
{
    std::vector<Token> tokens;
    const QStringList& c = chars.nfc;
    qsizetype i = 0;
    while (i < c.size()) {
        qsizetype end = i + 1;
        bool separator = false;
        if (isASCIIAlphanumeric(c[i])) {
            while (end < c.size() && isASCIIAlphanumeric(c[end]))
                ++end;
        } else if (isWhiteOrPunctuation(c[i])) {
            separator = true;
            while (end < c.size() && isWhiteOrPunctuation(c[end]))
                ++end;
        }
        tokens.push_back({ c.mid(i, end - i).join(QString()), i, end, separator });
        i = end;
    }
    return tokens;
}

QString lastCharacter(const QString& text)
{
    const auto clusters = Graphemes::clusters(text);
    return clusters.isEmpty() ? QString() : text.mid(clusters.last().location);
}

// Joining a gap to an empty side can leave both texts ending in the same separator: 'foo ' and
// 'bar baz ' shrink to 'foo' and 'bar baz'. Stops when either side is empty.
void trimSharedTrailingSeparator(Cluster& cluster)
{
    while (!cluster.source.isEmpty() && !cluster.replacement.isEmpty()) {
        const QString last = lastCharacter(cluster.source);
        if (last != lastCharacter(cluster.replacement) || !isWhiteOrPunctuation(last))
            return;
        cluster.source.chop(last.size());
        cluster.replacement.chop(last.size());
    }
}

// Joins changes that are separated only by a short kept separator, so 'foo bar' edited to 'fun
// bat' gives one pair instead of two. The kept gap goes into both sides, because it stands in both
// texts.
std::vector<Cluster> mergeClusters(const std::vector<Cluster>& clusters, const std::vector<Token>& tokens)
{
    std::vector<Cluster> merged;
    for (const Cluster& cluster : clusters) {
        if (!merged.empty()) {
            Cluster& last = merged.back();
            QString gap;
            bool separatorsOnly = cluster.sourceTokenStart > last.sourceTokenEnd;
            for (qsizetype k = last.sourceTokenEnd; k < cluster.sourceTokenStart && separatorsOnly; ++k) {
                separatorsOnly = tokens[static_cast<size_t>(k)].isSeparator;
                gap += tokens[static_cast<size_t>(k)].text;
            }
            if (separatorsOnly && Graphemes::count(gap) <= 3) {
                last.sourceTokenEnd = cluster.sourceTokenEnd;
                last.source += gap + cluster.source;
                last.replacement += gap + cluster.replacement;
                trimSharedTrailingSeparator(last);
                continue;
            }
        }
        merged.push_back(cluster);
    }
    return merged;
}

bool hasLineBreak(const QString& text)
{
    for (const auto& range : Graphemes::clusters(text)) {
        const char32_t s
            = UnicodeProperties::firstScalar(QStringView(text).mid(range.location, range.length));
        // The first scalar is enough, since CR LF is one character that begins with CR.
        if ((s >= 0x0A && s <= 0x0D) || s == 0x85 || s == 0x2028 || s == 0x2029)
            return true;
    }
    return false;
}

std::optional<CorrectionSample> makeSample(const QString& source, const QString& replacement,
    const Characters& before, qsizetype start, qsizetype end)
{
    if (source.isEmpty() || replacement.isEmpty())
        return std::nullopt;
    const QString from = Normalization::nfc(source);
    const QString to = Normalization::nfc(replacement);
    if (from == to || Graphemes::count(from) > kMaximumSideLength
        || Graphemes::count(to) > kMaximumSideLength)
        return std::nullopt;
    if (hasLineBreak(from) || hasLineBreak(to))
        return std::nullopt;
    if (TextTrimming::trimmedSpacesAndTabs(from).isEmpty()
        || TextTrimming::trimmedSpacesAndTabs(to).isEmpty())
        return std::nullopt;
    return CorrectionSample { from, to, before.join(start - kContextLength, start),
        before.join(end, end + kContextLength) };
}

} // namespace

QList<CorrectionSample> CorrectionSampleExtractor::extract(const QString& before, const QString& after)
{
    if (before == after || before.isEmpty() || after.isEmpty())
        return {};
    const Characters oldChars(before);
    const Characters newChars(after);
    const auto oldTokens = tokenize(oldChars);
    const auto newTokens = tokenize(newChars);
    if (oldTokens.empty() || newTokens.empty())
        return {};

    const EditScript script = Diff::compute(
        oldTokens, newTokens, [](const Token& a, const Token& b) { return a.text == b.text; });
    // Flags per token make the walk below independent of the order in which the script lists
    // removals and insertions.
    std::vector<bool> removed(oldTokens.size(), false);
    std::vector<bool> inserted(newTokens.size(), false);
    bool anyRemoved = false;
    bool anyInserted = false;
    for (const DiffRun& run : script) {
        if (run.kind == DiffRun::Kind::remove) {
            for (qsizetype k = run.oldStart; k < run.oldStart + run.oldCount; ++k)
                removed[static_cast<size_t>(k)] = anyRemoved = true;
        } else if (run.kind == DiffRun::Kind::insert) {
            for (qsizetype k = run.newStart; k < run.newStart + run.newCount; ++k)
                inserted[static_cast<size_t>(k)] = anyInserted = true;
        }
    }
    if (!anyRemoved || !anyInserted)
        return {};

    std::vector<Cluster> clusters;
    const auto oldCount = static_cast<qsizetype>(oldTokens.size());
    const auto newCount = static_cast<qsizetype>(newTokens.size());
    qsizetype i = 0;
    qsizetype n = 0;
    // The unchanged tokens passed so far match one to one. Two unchanged heads advance together;
    // otherwise the removed tokens on the old side and the inserted ones on the new side form one
    // cluster.
    while (i < oldCount || n < newCount) {
        const bool oldKept = i < oldCount && !removed[static_cast<size_t>(i)];
        const bool newKept = n < newCount && !inserted[static_cast<size_t>(n)];
        if (oldKept && newKept) {
            ++i;
            ++n;
            continue;
        }
        Cluster cluster;
        cluster.sourceTokenStart = i;
        while (i < oldCount && removed[static_cast<size_t>(i)])
            cluster.source += oldTokens[static_cast<size_t>(i++)].text;
        while (n < newCount && inserted[static_cast<size_t>(n)])
            cluster.replacement += newTokens[static_cast<size_t>(n++)].text;
        cluster.sourceTokenEnd = i;
        if (cluster.sourceTokenStart == i && cluster.replacement.isEmpty())
            break; // unchanged tokens left on one side only: cannot happen with a valid script
        clusters.push_back(std::move(cluster));
    }

    QList<CorrectionSample> samples;
    for (const Cluster& cluster : mergeClusters(clusters, oldTokens)) {
        // An insertion that was not merged into a replacement has no old text to learn from; a
        // deletion is dropped later, by its empty replacement.
        if (cluster.sourceTokenEnd <= cluster.sourceTokenStart)
            continue;
        const qsizetype start = oldTokens[static_cast<size_t>(cluster.sourceTokenStart)].start;
        const qsizetype end = oldTokens[static_cast<size_t>(cluster.sourceTokenEnd - 1)].end;
        if (auto sample = makeSample(cluster.source, cluster.replacement, oldChars, start, end))
            samples.append(*sample);
    }
    return samples;
}

} // namespace velmora
