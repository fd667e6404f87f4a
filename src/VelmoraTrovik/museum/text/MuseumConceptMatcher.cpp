#include "VelmoraTrovik/museum/text/MuseumConceptMatcher.h"

#include "VelmoraTrovik/museum/text/MuseumTextForms.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QSet>

#include <algorithm>

namespace velmora {

namespace {

constexpr char16_t kCamelBoundary[] = u"([a-z0-9])([A-Z])";
constexpr char16_t kAcronymBoundary[] = u"([A-Z])([A-Z][a-z])";

using CompiledPattern = std::expected<RegularExpression, RegularExpressionError>;

// Compiled once: every text indexed and every term matched passes through
// them, and a compiled pattern is safe from any thread.
const CompiledPattern& camelBoundaryPattern()
{
    static const CompiledPattern expression = RegularExpression::compile(kCamelBoundary);
    return expression;
}

const CompiledPattern& acronymBoundaryPattern()
{
    static const CompiledPattern expression = RegularExpression::compile(kAcronymBoundary);
    return expression;
}

// Every match of a constant pattern replaced; the text unchanged should the
// engine refuse it.
QString replacedAll(const CompiledPattern& expression, const QString& text, QStringView replacement)
{
    if (!expression)
        return text;
    const auto replaced = expression->replaceAll(text, replacement);
    return replaced ? *replaced : text;
}

bool isAsciiLetterOrDigit(char32_t c)
{
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9');
}

bool isHan(char32_t c)
{
    return c >= 0x3400 && c <= 0x9FFF;
}

// A full-width form counts as its ASCII counterpart.
bool isAsciiWordUnit(QChar unit)
{
    char16_t c = unit.unicode();
    if (c >= 0xFF01 && c <= 0xFF5E)
        c = static_cast<char16_t>(c - 0xFEE0);
    return isAsciiLetterOrDigit(c) || c == u'_';
}

bool breaksWordBoundary(QStringView text, TextRange range)
{
    if (range.isEmpty())
        return true;
    const qsizetype start = range.location;
    const qsizetype last = range.end() - 1;
    if (isAsciiWordUnit(text[start]) && start > 0 && isAsciiWordUnit(text[start - 1]))
        return true;
    return isAsciiWordUnit(text[last]) && range.end() < text.size() && isAsciiWordUnit(text[range.end()]);
}

bool hasHanScalar(QStringView character)
{
    for (char32_t c : character.toUcs4()) {
        if (isHan(c))
            return true;
    }
    return false;
}

bool isAsciiAlphanumeric(QStringView character)
{
    const QList<uint> scalars = character.toUcs4();
    return !scalars.isEmpty() && std::all_of(scalars.cbegin(), scalars.cend(), isAsciiLetterOrDigit);
}

// The pattern of a needle that joins an ideograph to a Latin letter or digit:
// every such seam may hold blanks, and each Latin letter or digit also
// matches its full-width form.
std::optional<RegularExpression> gapPattern(const QString& needle)
{
    const QList<TextRange> characters = Graphemes::clusters(needle);
    if (characters.size() < 2)
        return std::nullopt;
    QString pattern;
    bool gapped = false;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QStringView character = QStringView(needle).mid(characters[i].location, characters[i].length);
        const char32_t first = character.toUcs4().value(0);
        if (isAsciiLetterOrDigit(first)) {
            pattern += u'[' + character.toString() + QChar(static_cast<char16_t>(first + 0xFEE0)) + u']';
        } else {
            pattern += RegularExpression::escapedPattern(character);
        }
        if (i + 1 < characters.size()) {
            const QStringView next
                = QStringView(needle).mid(characters[i + 1].location, characters[i + 1].length);
            if ((hasHanScalar(character) && isAsciiAlphanumeric(next))
                || (isAsciiAlphanumeric(character) && hasHanScalar(next))) {
                pattern += u"[ \\t\\u00a0\\u3000]*";
                gapped = true;
            }
        }
    }
    if (!gapped)
        return std::nullopt;
    auto compiled = RegularExpression::compile(pattern, RegexOption::caseInsensitive);
    if (!compiled)
        return std::nullopt;
    return *std::move(compiled);
}

} // namespace

QString MuseumConceptMatcher::withoutScriptGaps(const QString& text)
{
    // A gap lies next to an ideograph of the pattern's range: a text
    // without one has none.
    const auto ideograph = [](char16_t c) { return c >= 0x3400 && c <= 0x9FFF; };
    const auto latin = [](char16_t c) { return isAsciiLetterOrDigit(c); };
    if (std::none_of(text.cbegin(), text.cend(), [&](QChar c) { return ideograph(c.unicode()); }))
        return text;
    // Each whole run of white space between a Latin letter or digit and an
    // ideograph, either way round, goes; a run that starts elsewhere, or
    // ends before neither, stays. One pass by hand: the index does this to
    // every record.
    const auto blank = [](char16_t c) { return UnicodeProperties::isWhiteSpace(c); };
    QString result;
    qsizetype kept = 0;
    for (qsizetype at = 1; at < text.size(); ++at) {
        if (!blank(text[at].unicode()))
            continue;
        const char16_t before = text[at - 1].unicode();
        qsizetype end = at + 1;
        while (end < text.size() && blank(text[end].unicode()))
            ++end;
        if (end < text.size()) {
            const char16_t after = text[end].unicode();
            if ((latin(before) && ideograph(after)) || (ideograph(before) && latin(after))) {
                if (result.isEmpty())
                    result.reserve(text.size());
                result.append(QStringView(text).mid(kept, at - kept));
                kept = end;
            }
        }
        at = end;
    }
    if (kept == 0)
        return text;
    result.append(QStringView(text).mid(kept));
    return result;
}

QString MuseumConceptMatcher::needle(QStringView term)
{
    return withoutScriptGaps(MuseumIndex::folded(term));
}

QStringList MuseumConceptMatcher::orthographicVariants(const QStringList& terms)
{
    QStringList result;
    QSet<QString> seen;
    const auto append = [&](const QString& spelling) {
        const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(spelling);
        if (trimmed.isEmpty())
            return;
        const QString key = needle(trimmed);
        if (seen.contains(key))
            return;
        seen.insert(key);
        result.append(trimmed);
    };
    for (const QString& term : terms) {
        if (term.isEmpty())
            continue;
        append(term);
        const bool latin = std::all_of(term.cbegin(), term.cend(), [](QChar c) {
            return isAsciiLetterOrDigit(c.unicode()) || c == u' ' || c == u'\t' || c == u'-';
        });
        if (!latin)
            continue;
        QString split = term;
        split.replace(u'-', u' ');
        split = replacedAll(acronymBoundaryPattern(), split, u"$1 $2");
        split = replacedAll(camelBoundaryPattern(), split, u"$1 $2");
        const QStringList words = TextTrimming::splitAtWhiteSpace(split);
        if (words.size() < 2 || words.size() > 4)
            continue;
        if (std::any_of(words.cbegin(), words.cend(), [](const QString& word) { return word.size() < 2; }))
            continue;
        append(words.join(u' '));
        append(words.join(QString()));
        append(words.join(u'-'));
    }
    return result;
}

MuseumConceptMatcher::MuseumConceptMatcher(const QStringList& given)
{
    QStringList nonEmpty;
    for (const QString& term : given) {
        if (!term.isEmpty())
            nonEmpty.append(term);
    }
    terms = orthographicVariants(nonEmpty);
    for (const QString& term : std::as_const(terms)) {
        const QString key = needle(term);
        needles.append(key);
        if (auto pattern = gapPattern(key))
            patterns.append(*std::move(pattern));
    }
}

FoldOptions MuseumConceptMatcher::foldOptions()
{
    return FoldOption::caseFold | FoldOption::width | FoldOption::composed;
}

QList<TextRange> MuseumConceptMatcher::ranges(QStringView text) const
{
    if (terms.isEmpty() || text.isEmpty())
        return {};
    return ranges(TextFolding::haystack(text, foldOptions()), text);
}

QList<TextRange> MuseumConceptMatcher::ranges(const TextFolding::Haystack& haystack, QStringView text) const
{
    if (terms.isEmpty() || text.isEmpty())
        return {};
    QList<TextRange> found;
    for (const QString& term : terms) {
        for (const TextRange& range : TextFolding::findAll(haystack, term)) {
            if (!breaksWordBoundary(text, range))
                found.append(range);
        }
    }
    for (const RegularExpression& pattern : patterns) {
        const auto matches = pattern.matches(text);
        if (!matches)
            continue;
        for (const RegexMatch& match : *matches) {
            if (!breaksWordBoundary(text, match.range()))
                found.append(match.range());
        }
    }
    std::sort(found.begin(), found.end(), [](const TextRange& a, const TextRange& b) {
        return a.location != b.location ? a.location < b.location : a.length > b.length;
    });
    QList<TextRange> result;
    qsizetype end = 0;
    for (const TextRange& range : std::as_const(found)) {
        if (range.location >= end) {
            result.append(range);
            end = range.end();
        }
    }
    return result;
}

MuseumQuoteVerifier::MuseumQuoteVerifier(QString text) : m_text(std::move(text)) { }

std::optional<TextRange> MuseumQuoteVerifier::firstRange(const QString& quote)
{
    if (quote.isEmpty())
        return std::nullopt;
    if (const auto cached = m_cache.constFind(quote); cached != m_cache.cend())
        return *cached;
    ++m_searches;
    const qsizetype at = m_text.indexOf(quote, 0, Qt::CaseSensitive);
    const std::optional<TextRange> found
        = at < 0 ? std::nullopt : std::optional<TextRange>(TextRange { at, quote.size() });
    m_cache.insert(quote, found);
    return found;
}

} // namespace velmora
