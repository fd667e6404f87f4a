/*
 * Strips prompt residue from a model's answer in stages, checking each find against the user's
 * source before deleting it. removingSourceCitations drives the work: whole generated paragraphs
 * go first, then bracketed citations, annotations, bare ids and reserved markers, and last the
 * white space and punctuation left around the gaps. Failure of a pattern is passed up as none or
 * false, and the driver then returns an empty string instead of a partly cleaned answer.
 * snappedCutIndex is separate and moves a cut in a text to a nearby sentence end. The compiled
 * patterns are the only shared state, held in function-local statics.
 */
#include "VelmoraTrovik/sessions/insights/InsightCitationCleanup.h"

#include "VelmoraTrovik/sessions/store/InsightCues.h"
#include "VelmoraTrovik/sessions/store/InsightSourceEvidence.h"
#include "VelmoraTrovik/sessions/store/InsightText.h"

#include "VelmoraBase/text/TextTrimming.h"

#include <algorithm>
#include <array>
#include <utility>

namespace velmora::LongSessionInsightService {

namespace {

using insight_cues::compiled;

// Matches a bracketed list of ids or ranges, such as "(S000012-15, S000020)". The same list is
// written out once for each of the three bracket kinds, so that the closing bracket has to be of
// the opening one's kind; a change to the list must be made in all three.
const std::optional<RegularExpression>& sourceCitationRegex()
{
    static const std::optional<RegularExpression> regex = compiled(
        uR"re((?:\(\s*S\d{6,}(?:\s*(?:-|–|—|~|～|至|到)\s*(?:S)?\d{1,})?(?:\s*[,，、;；/]\s*S\d{6,}(?:\s*(?:-|–|—|~|～|至|到)\s*(?:S)?\d{1,})?)*\s*\)|（\s*S\d{6,}(?:\s*(?:-|–|—|~|～|至|到)\s*(?:S)?\d{1,})?(?:\s*[,，、;；/]\s*S\d{6,}(?:\s*(?:-|–|—|~|～|至|到)\s*(?:S)?\d{1,})?)*\s*）|\[\s*S\d{6,}(?:\s*(?:-|–|—|~|～|至|到)\s*(?:S)?\d{1,})?(?:\s*[,，、;；/]\s*S\d{6,}(?:\s*(?:-|–|—|~|～|至|到)\s*(?:S)?\d{1,})?)*\s*\]))re");
    return regex;
}

const std::optional<RegularExpression>& sourceIDRegex()
{
    static const std::optional<RegularExpression> regex = compiled(uR"re(S\d{6,})re");
    return regex;
}

// Matches ids outside brackets and takes a joined run such as "S000012和S000013" as one match, so
// the joining word goes with the ids. The look-behind and look-ahead leave alone an id that is
// part of a longer code or path, such as "AS000012" or "S000012_a".
const std::optional<RegularExpression>& bareSourceCitationRegex()
{
    static const std::optional<RegularExpression> regex = compiled(
        uR"re((?<![A-Za-z0-9_/-])S\d{6,}(?:\s*(?:-|–|—|~|～|至|到)\s*(?:S)?\d{1,})?(?![A-Za-z0-9_/-])(?:\s*(?:和|与|及|至|到|、|,|，|;|；|/|–|—|\bto\b|\bthrough\b|\band\b)\s*S\d{6,}(?:\s*(?:-|–|—|~|～|至|到)\s*(?:S)?\d{1,})?(?![A-Za-z0-9_/-]))*)re");
    return regex;
}

// Matches an id with a note after it, such as "[S000012: budget]". The note is limited to 240
// characters and may not cross a line break or a closing bracket, which keeps one stray opening
// bracket from swallowing the text that follows. The two brackets need not be of one kind.
const std::optional<RegularExpression>& bracketedSourceAnnotationRegex()
{
    static const std::optional<RegularExpression> regex
        = compiled(uR"re([\[【（(]\s*S\d{6,}\s*[-:：]\s*[^\]】）)\r\n]{1,240}[\]】）)])re");
    return regex;
}

// The first two patterns take the square brackets around a marker along with it. The third covers
// the other id forms and needs boundaries on both sides, so that "XOV-12" is left alone.
const std::array<std::optional<RegularExpression>, 3>& reservedProtocolRegexes()
{
    static const std::array<std::optional<RegularExpression>, 3> regexes {
        compiled(uR"re((?i)(?:\[\s*)?\*?CONTEXT_(?:BEFORE|AFTER)(?:_READ_ONLY)?\*?(?:\s*\])?)re"),
        compiled(
            uR"re((?i)(?:\[\s*)?(?:CORE_SOURCE_UNITS|CANDIDATE_SOURCE_IDS|SOURCE_EVIDENCE)(?:\s*\])?)re"),
        compiled(uR"re((?<![A-Za-z0-9_-])(?:W\d{4,}-C\d{4,}|OV-\d+|M-[0-9A-Fa-f]{8,})(?![A-Za-z0-9_-]))re"),
    };
    return regexes;
}

struct Replacement {
    std::optional<RegularExpression> regex;
    QString replacementTemplate;
};

// Applied in this order. First a separator directly before other punctuation goes, so "甲，，乙"
// becomes "甲，乙"; then full stops repeated after a sentence end shrink to that first end; then
// separators at the very start of the text are dropped.
const std::array<Replacement, 3>& orphanedSeparatorReplacements()
{
    static const std::array<Replacement, 3> replacements {
        Replacement { compiled(uR"re(\s*[,，、;；]\s*(?=[,，、;；。！？!?]))re"), QString() },
        Replacement { compiled(uR"re(([。！？])(?:\s*[。])+)re"), QStringLiteral("$1") },
        Replacement { compiled(uR"re(^[\s,，、;；。]+)re"), QString() },
    };
    return replacements;
}

// Finds brackets with nothing but white space between them, which remain when the id inside was
// deleted separately. The opening and closing kinds may differ.
const std::optional<RegularExpression>& emptyProtocolBracketsRegex()
{
    static const std::optional<RegularExpression> regex = compiled(uR"re([\[【（(]\s*[\]】）)])re");
    return regex;
}

// Needs at least two blank lines in a row, so an ordinary paragraph break is not matched.
const std::optional<RegularExpression>& extraProtocolBlankLinesRegex()
{
    static const std::optional<RegularExpression> regex = compiled(uR"re(\n[ \t]*\n(?:[ \t]*\n)+)re");
    return regex;
}

// Looks for a marker anywhere in the paragraph, unlike the heading patterns below, which are tied
// to its start.
const std::optional<RegularExpression>& markerPattern()
{
    static const std::optional<RegularExpression> regex = compiled(
        uR"re((?i)\*?CONTEXT_(?:BEFORE|AFTER)(?:_READ_ONLY)?\*?|CORE_SOURCE_UNITS|CANDIDATE_SOURCE_IDS|SOURCE_EVIDENCE)re");
    return regex;
}

const std::optional<RegularExpression>& idListHeadingPattern()
{
    static const std::optional<RegularExpression> regex = compiled(
        uR"re((?i)^\s*(?:source[_ ]?ids?|evidence[_ ]?ids?|来源\s*(?:ids?|编号)|证据\s*ids?)\s*[:：])re");
    return regex;
}

// A line such as "Evidence:" also occurs in ordinary writing, so this match alone does not condemn
// a paragraph; isGeneratedProtocolParagraph asks for a protocol id as well.
const std::optional<RegularExpression>& evidenceHeadingPattern()
{
    static const std::optional<RegularExpression> regex
        = compiled(uR"re((?i)^\s*(?:evidence|证据|依据)\s*[:：])re");
    return regex;
}

const std::optional<RegularExpression>& anyProtocolIDPattern()
{
    static const std::optional<RegularExpression> regex
        = compiled(uR"re(S\d{6,}|W\d{4,}-C\d{4,}|OV-\d+|CONTEXT_(?:BEFORE|AFTER))re");
    return regex;
}

// The range counts UTF-16 units of the text that was searched, so `text` must be that text,
// unchanged up to the end of the match.
QString matchedText(QStringView text, const RegexMatch& match)
{
    return text.sliced(match.range().location, match.range().length).toString();
}

// None when the pattern gave up.
std::optional<bool> namesIdentifierOfSource(
    QStringView matched, QStringView source, const std::optional<RegularExpression>& identifiers)
{
    const auto ids = insight_cues::allMatches(identifiers, matched);
    if (!ids)
        return std::nullopt;
    // One id known to the source is enough to keep a whole run. Only full ids count: in
    // "S000012-15" the "15" is not looked up. Without any id the answer is false.
    return std::any_of(ids->begin(), ids->end(),
        [&](const RegexMatch& id) { return InsightText::contains(source, matchedText(matched, id)); });
}

// Deletes the citations of `regex` whose ids the source does not name,
// last to first so that earlier ranges stay valid; false when a pattern gave
// up, the text then half cleaned.
bool removeCitationsAbsentFromSource(
    const std::optional<RegularExpression>& regex, QString& text, QStringView source)
{
    const auto found = insight_cues::allMatches(regex, text);
    if (!found)
        return false;
    for (auto match = found->rbegin(); match != found->rend(); ++match) {
        // Reading from the text under edit is correct here, because the deletions so far all lie
        // behind this match.
        const std::optional<bool> named
            = namesIdentifierOfSource(matchedText(text, *match), source, sourceIDRegex());
        if (!named)
            return false;
        if (!*named)
            text.remove(match->range().location, match->range().length);
    }
    return true;
}

std::optional<QString> replacedAll(
    const std::optional<RegularExpression>& regex, const QString& text, const QString& replacement)
{
    // A pattern that did not compile leaves the text as it is, whereas one that gives up while
    // running yields none.
    if (!regex)
        return text;
    auto replaced = regex->replaceAll(text, replacement);
    if (!replaced)
        return std::nullopt;
    return std::move(*replaced);
}

// Lets "[CORE_SOURCE_UNITS]" in an answer be compared with a source that has the words without
// brackets. Text made only of decoration gives an empty string.
QString trimmedMarkerDecoration(QStringView text)
{
    const auto decoration = [](QChar c) { return c == u'[' || c == u']' || c == u'*' || c == u' '; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && decoration(text[start]))
        ++start;
    while (end > start && decoration(text[end - 1]))
        --end;
    return text.sliced(start, end - start).toString();
}

} // namespace

std::optional<bool> isGeneratedProtocolParagraph(QStringView paragraph, QStringView source)
{
    // Comes before the patterns, so that a paragraph the user's source holds word for word is kept
    // whatever markers it contains.
    if (InsightText::contains(source, paragraph))
        return false;
    // Either of these two patterns settles the matter on its own.
    for (const std::optional<RegularExpression>* heading : { &markerPattern(), &idListHeadingPattern() }) {
        const auto found = insight_cues::matches(*heading, paragraph);
        if (!found)
            return std::nullopt;
        if (*found)
            return true;
    }
    const auto evidence = insight_cues::matches(evidenceHeadingPattern(), paragraph);
    if (!evidence)
        return std::nullopt;
    if (!*evidence)
        return false;
    const auto names = insight_cues::matches(anyProtocolIDPattern(), paragraph);
    if (!names)
        return std::nullopt;
    return *names;
}

std::optional<QString> removingGeneratedProtocolParagraphs(QStringView text, QStringView source)
{
    QString unified = text.toString();
    // Pairs must be replaced before single carriage returns. Otherwise each "\r\n" would become
    // two line feeds, and the blank line between them would split every paragraph into single
    // lines.
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    unified.replace(u'\r', u'\n');

    QStringList kept;
    QStringList paragraph;
    bool readable = true;
    // Judges the lines gathered so far as one paragraph and empties the buffer for the next.
    // Repeated blank lines find the buffer empty and do nothing.
    const auto close = [&] {
        if (paragraph.isEmpty())
            return;
        const QString joined = InsightText::trimmed(paragraph.join(u'\n'));
        paragraph.clear();
        if (joined.isEmpty())
            return;
        const std::optional<bool> generated = isGeneratedProtocolParagraph(joined, source);
        // Once false it stays false, so a later readable paragraph cannot hide an earlier failure.
        readable = readable && generated;
        if (generated && !*generated)
            kept.append(joined);
    };
    for (const QString& line : unified.split(u'\n')) {
        if (TextTrimming::isBlank(line))
            close();
        else
            paragraph.append(line);
    }
    // The last paragraph may have no blank line after it and is still in the buffer.
    close();
    if (!readable)
        return std::nullopt;
    return kept.join(QStringLiteral("\n\n"));
}

bool removeMatches(const std::optional<RegularExpression>& regex, QString& text, QStringView source,
    const std::optional<RegularExpression>& identifiers)
{
    const auto found = insight_cues::allMatches(regex, text);
    if (!found)
        return false;
    for (auto match = found->rbegin(); match != found->rend(); ++match) {
        const QString matched = matchedText(text, *match);
        const std::optional<bool> named = namesIdentifierOfSource(matched, source, identifiers);
        if (!named)
            return false;
        // The second test keeps a match whose ids are unknown to the source but whose whole
        // wording occurs there.
        if (!*named && !InsightText::contains(source, matched))
            text.remove(match->range().location, match->range().length);
    }
    return true;
}

bool removeAbsentLiteralMatches(
    const std::optional<RegularExpression>& regex, QString& text, QStringView source)
{
    const auto found = insight_cues::allMatches(regex, text);
    if (!found)
        return false;
    for (auto match = found->rbegin(); match != found->rend(); ++match) {
        const QString matched = matchedText(text, *match);
        // Either form in the source keeps the match, so "*CONTEXT_BEFORE*" stays if the source
        // says just "CONTEXT_BEFORE".
        if (!InsightText::contains(source, matched)
            && !InsightText::contains(source, trimmedMarkerDecoration(matched)))
            text.remove(match->range().location, match->range().length);
    }
    return true;
}

std::optional<QString> normalizedProtocolCleanupWhitespace(QStringView text)
{
    // Brackets go before blank lines, because deleting them can empty a line: "a\n\n()\n\nb" first
    // becomes "a\n\n\n\nb" and then "a\n\nb".
    std::optional<QString> normalized = replacedAll(emptyProtocolBracketsRegex(), text.toString(), QString());
    if (normalized)
        normalized = replacedAll(extraProtocolBlankLinesRegex(), *normalized, QStringLiteral("\n\n"));
    if (!normalized)
        return std::nullopt;
    return InsightText::trimmed(*normalized);
}

// An answer whose traces cannot all be searched for may still hold some: it
// comes back empty, the result its readers already refuse.
QString removingSourceCitations(QStringView text, QStringView source)
{
    const std::optional<QString> withoutParagraphs = removingGeneratedProtocolParagraphs(text, source);
    if (!withoutParagraphs)
        return QString();
    // Without these two patterns citations cannot be told from text, so only the paragraph step
    // takes effect.
    if (!sourceCitationRegex() || !sourceIDRegex())
        return *withoutParagraphs;

    QString cleaned = *withoutParagraphs;
    // Each step below runs only if those before it succeeded. After a failure `cleaned` may be
    // half done, and it is dropped.
    bool searched = removeCitationsAbsentFromSource(sourceCitationRegex(), cleaned, source);
    // Annotations go before bare ids: the bare-id pattern also matches the id
    // inside "（S000012：…）" and would leave the note and its brackets behind.
    searched = searched && removeMatches(bracketedSourceAnnotationRegex(), cleaned, source, sourceIDRegex());
    searched = searched && removeCitationsAbsentFromSource(bareSourceCitationRegex(), cleaned, source);
    for (const std::optional<RegularExpression>& reserved : reservedProtocolRegexes())
        searched = searched && removeAbsentLiteralMatches(reserved, cleaned, source);
    if (!searched)
        return QString();

    std::optional<QString> normalized = normalizedProtocolCleanupWhitespace(cleaned);
    // Normalizing the text from before the citation steps gives a fair comparison: a difference
    // then comes from a deletion, not from white space. An answer that lost nothing keeps its own
    // punctuation, even a doubled "。。".
    const std::optional<QString> unchanged = normalizedProtocolCleanupWhitespace(*withoutParagraphs);
    if (!normalized || !unchanged)
        return QString();
    if (*normalized == *unchanged)
        return *normalized;
    // Something was removed: tidy the separators it may have left behind.
    for (const Replacement& replacement : orphanedSeparatorReplacements()) {
        normalized = replacedAll(replacement.regex, *normalized, replacement.replacementTemplate);
        if (!normalized)
            return QString();
    }
    return InsightText::trimmed(*normalized);
}

// Works in whole characters, not UTF-16 units. With `from` 0, `target` 500 and enders at 479 and
// 519 of a long text, the candidates are 480 and 520, both 20 away, and 480 is returned.
qsizetype snappedCutIndex(const GraphemeIndex& rawText, qsizetype from, qsizetype target)
{
    const qsizetype count = rawText.count();
    const qsizetype raised = std::max(target, from);
    const qsizetype cut = std::min(raised, count);
    // Leaves a cut at the text's end alone, and also one with no room after `from`, where snapping
    // could only move it backwards past the start.
    if (raised >= count || from >= cut)
        return cut;
    // A negative lower bound reaches no further back than the text's start.
    const qsizetype first = std::max({ from + 1, cut - 200, qsizetype(0) });
    const qsizetype last = std::min(cut + 200, count);
    std::optional<qsizetype> nearest;
    for (qsizetype i = first; i < last; ++i) {
        const QString character = InsightText::composedCharacter(rawText.view(GraphemeIndex::Range { i, 1 }));
        if (!Policy::sentenceEnders().contains(character))
            continue;
        const qsizetype candidate = i + 1;
        // The strict comparison keeps the earlier candidate on a tie, since the scan runs
        // forwards.
        if (!nearest || std::abs(candidate - cut) < std::abs(*nearest - cut))
            nearest = candidate;
    }
    return nearest.value_or(cut);
}

// Indexes the whole string on each call; for several cuts in one text, build the GraphemeIndex
// once and use the other overload.
qsizetype snappedCutIndex(const QString& rawText, qsizetype from, qsizetype target)
{
    return snappedCutIndex(GraphemeIndex(rawText), from, target);
}

} // namespace velmora::LongSessionInsightService
