/*
 * Removes duplicate meeting candidates, supplies the tokens and detail text used to compare them,
 * and builds the modes for merge calls. Local deduplication sorts by source position, groups cards
 * by a key of normalised texts and folds later cards into the first of their group; exact
 * deduplication compares the raw texts and keeps the first copy. Both return new lists and leave
 * their input unchanged. The merge modes share one set of defaults, to which the chosen purpose
 * and form add the prompt.
 */
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingDuplicates.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingPromptBlocks.h"
#include "VelmoraTrovik/sessions/insights/CloudPersonalContentInstructions.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <map>
#include <span>
#include <tuple>

namespace velmora::PostMeetingAnalysis {

namespace {

using Candidate = LongSessionMeetingCandidate;

// White space as the comparison keys read it: every White_Space character,
// line breaks included. None of them lies outside the BMP.
bool isBlank(QChar unit)
{
    return UnicodeProperties::isWhiteSpace(unit.unicode());
}

// The end of a leading list marker (white space, one bullet, then at least
// one white space character), or 0 when the text starts with none. The keys
// are read in one pass, so a card of any length has one.
qsizetype listMarkerEnd(QStringView value)
{
    static constexpr char16_t bullets[] = u"-*\u2022\u00B7\u25AA\uFE0E\u25E6";
    qsizetype at = 0;
    while (at < value.size() && isBlank(value[at]))
        ++at;
    if (at == value.size() || !QStringView(bullets).contains(value[at]))
        return 0;
    const qsizetype afterBullet = ++at;
    while (at < value.size() && isBlank(value[at]))
        ++at;
    // White space after the bullet is what makes it a marker: "- Ship it" gives 2, while "-5
    // degrees" gives 0 and keeps its minus sign.
    return at > afterBullet ? at : 0;
}

// Every run of white space as one space.
QString withSingleSpaces(QStringView value)
{
    QString result;
    result.reserve(value.size());
    // A run at either end also becomes one space and is not dropped; normalizedLocalDuplicateText
    // strips it afterwards.
    bool inRun = false;
    for (const QChar unit : value) {
        if (isBlank(unit)) {
            if (!inRun)
                result.append(u' ');
            inRun = true;
        } else {
            result.append(unit);
            inRun = false;
        }
    }
    return result;
}

// The code point at `at`; a lone surrogate stands for itself.
char32_t scalarAt(QStringView text, qsizetype at)
{
    if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[at], text[at + 1]);
    return text[at].unicode();
}

bool isAsciiLowercase(char32_t c)
{
    return c >= U'a' && c <= U'z';
}

// The words the comparison counts: each whole run of at least three ASCII
// lowercase letters, and each whole run of at least two Han characters.
QStringList comparisonWords(QStringView text)
{
    // The text must already be lowercase, since an uppercase letter ends a run like any other
    // outsider: "Ship" would give "hip". From "v2 ship 上线" come "ship" and "上线"; "v" is too short.
    // An accented letter splits a word, so "café" gives "caf".
    QStringList words;
    qsizetype at = 0;
    while (at < text.size()) {
        const char32_t first = scalarAt(text, at);
        const auto runOf = [&](auto isMember, qsizetype minimum) {
            qsizetype end = at;
            qsizetype scalars = 0;
            while (end < text.size()) {
                const char32_t c = scalarAt(text, end);
                if (!isMember(c))
                    break;
                end += QChar::requiresSurrogates(c) ? 2 : 1;
                ++scalars;
            }
            if (scalars >= minimum)
                words.append(text.sliced(at, end - at).toString());
            // Moves past the run even when it was too short, so its tail is not tried again as a
            // word. The caller has checked that the character at `at` is a member, so the run
            // covers at least one code point and the outer loop always advances.
            at = end;
        };
        if (isAsciiLowercase(first))
            runOf(isAsciiLowercase, 3);
        else if (UnicodeProperties::isHan(first))
            runOf(UnicodeProperties::isHan, 2);
        else
            at += QChar::requiresSurrogates(first) ? 2 : 1;
    }
    return words;
}

QString joinedLines(std::span<const char16_t* const> lines)
{
    QStringList joined;
    // Each line must be a null-terminated UTF-16 string, because fromUtf16 gets no length. The
    // joined text has no line feed at its end, so callers that chain blocks add one between them.
    for (const char16_t* line : lines)
        joined.append(QString::fromUtf16(line));
    return joined.join(QLatin1Char('\n'));
}

// What local folding groups cards by: kind, normalised title and the
// normalised detail texts in sorted order.
struct ProseKey {
    QString type;
    QString title;
    QStringList details;

    bool operator<(const ProseKey& other) const
    {
        // Compares type, then title, then the detail list, which gives std::map the strict order
        // it needs; keys equal in all three count as the same entry.
        return std::tie(type, title, details) < std::tie(other.type, other.title, other.details);
    }
};

ProseKey proseKey(const Candidate& candidate)
{
    QStringList details;
    for (const LongSessionMeetingCandidateDetail& detail : candidate.details)
        details.append(normalizedLocalDuplicateText(detail.text));
    // Sorting makes the order of details irrelevant to the key. Repeated texts stay in the list,
    // so a card with one detail twice does not match a card that has it once.
    std::sort(details.begin(), details.end());
    return { toString(candidate.type), normalizedLocalDuplicateText(candidate.title), details };
}

void appendUnique(QStringList& into, const QStringList& more)
{
    for (const QString& id : more) {
        if (!into.contains(id))
            into.append(id);
    }
}

// Folds `later` into `earlier`: sources united, each later detail joined to
// the earlier detail of the same text and occurrence, unpaired ones dropped.
void fold(Candidate& earlier, const Candidate& later)
{
    // Only source ids are added to the earlier card; its title and detail texts stay as they are.
    // Its ProseKey therefore does not change, and the position stored for it in
    // deduplicateLocalMeetingCandidates stays valid.
    appendUnique(earlier.sourceIDs, later.sourceIDs);
    // Maps each normalised text to the indexes of its details, in order. With earlier details "A",
    // "B", "a" the key "a" holds 0 and 2, so the second later detail reading "a" has occurrence 1
    // and gives its sources to index 2.
    QHash<QString, QList<qsizetype>> earlierByText;
    for (qsizetype i = 0; i < earlier.details.size(); ++i)
        earlierByText[normalizedLocalDuplicateText(earlier.details[i].text)].append(i);
    QHash<QString, qsizetype> seen;
    for (const LongSessionMeetingCandidateDetail& detail : later.details) {
        const QString key = normalizedLocalDuplicateText(detail.text);
        const qsizetype occurrence = seen[key]++;
        const QList<qsizetype> partners = earlierByText.value(key);
        if (occurrence < partners.size())
            appendUnique(earlier.details[partners[occurrence]].sourceIDs, detail.sourceIDs);
    }
}

QString exactKey(const Candidate& candidate)
{
    // The separators keep field borders in the key: without them the title "ab" with no details
    // and the title "a" with the detail "b" would run together. Texts go in unnormalised, and
    // details and source ids in their given order, so a difference in case, spacing or order makes
    // two cards distinct.
    static const QChar unit(0x1F);
    static const QChar record(0x1E);
    QStringList details;
    for (const LongSessionMeetingCandidateDetail& detail : candidate.details)
        details.append(detail.text);
    return toString(candidate.type) + unit + candidate.title + unit + details.join(record) + unit
        + candidate.sourceIDs.join(QLatin1Char(',')) + unit;
}

StructureMode mergeMode(QString id, bool personal)
{
    StructureMode mode;
    mode.id = std::move(id);
    mode.displayName = personal
        ? QMap<QString, QString> { { QStringLiteral("zhCN"), QStringLiteral("个人观点全局合并") },
              { QStringLiteral("zhTW"), QStringLiteral("個人觀點全局合併") },
              { QStringLiteral("en"), QStringLiteral("Personal insight merge") } }
        : QMap<QString, QString> { { QStringLiteral("zhCN"), QStringLiteral("会后递归合并") },
              { QStringLiteral("zhTW"), QStringLiteral("會後遞歸合併") },
              { QStringLiteral("en"), QStringLiteral("Post-meeting merge") } };
    // Common to all merge modes. The system prompt and the transcript limit are left for
    // makeMergeMode to fill in.
    mode.userPromptTemplate = QStringLiteral("{{transcript}}");
    mode.temperature = 0.1;
    mode.maxOutputTokens = 4096;
    mode.localMaxOutputTokens = 1024;
    mode.allowsFoundationModels = true;
    return mode;
}

} // namespace

const QString& meetingPreamble()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; C++ guarantees that concurrent first calls initialise it once.
    static const QString text = joinedLines(prompt_lines::kMeetingPreamble);
    return text;
}

const QString& fourKindsRuleBlock()
{
    static const QString text = joinedLines(prompt_lines::kFourKindsRules);
    return text;
}

QString normalizedLocalDuplicateText(const QString& text)
{
    static const std::pair<QString, QString> punctuation[] = {
        { QStringLiteral("，"), QStringLiteral(",") },
        { QStringLiteral("；"), QStringLiteral(";") },
        { QStringLiteral("："), QStringLiteral(":") },
        { QStringLiteral("（"), QStringLiteral("(") },
        { QStringLiteral("）"), QStringLiteral(")") },
        { QStringLiteral("【"), QStringLiteral("[") },
        { QStringLiteral("】"), QStringLiteral("]") },
        { QStringLiteral("！"), QStringLiteral("!") },
        { QStringLiteral("？"), QStringLiteral("?") },
        { QStringLiteral("。"), QStringLiteral(".") },
    };
    // NFC and lowercase come first, so composed and decomposed letters or different case do not
    // separate equal texts. Traced: "- 上线，Soon。" becomes "- 上线，soon。", loses its marker to give
    // "上线，soon。", gets ASCII punctuation as "上线,soon." and ends as "上线,soon".
    QString value = TextFolding::folded(Normalization::nfc(text), FoldOption::lowercase);
    value = TextTrimming::trimmedWhitespacesAndNewlines(value);
    value.remove(0, listMarkerEnd(value));
    // Must run before the edges are stripped, because the edge set holds only ASCII marks: a final
    // "。" has to be "." by then.
    for (const auto& [from, to] : punctuation)
        value.replace(from, to);
    value = withSingleSpaces(value);
    // Question marks and brackets are not edges, so "Ship?" and "Ship" keep different keys, while
    // "Ship!" and "Ship." both become "ship".
    static const QString edges = QStringLiteral(".,;:!");
    qsizetype begin = 0;
    qsizetype end = value.size();
    const auto isEdge
        = [&](QChar c) { return TextTrimming::isWhitespaceOrNewline(c.unicode()) || edges.contains(c); };
    while (begin < end && isEdge(value[begin]))
        ++begin;
    // The bound on `begin` matters for a text made up of edge characters alone: "..." moves begin
    // to 3, and the result is empty.
    while (end > begin && isEdge(value[end - 1]))
        --end;
    return value.mid(begin, end - begin);
}

QList<Candidate> deduplicateLocalMeetingCandidates(
    const QList<Candidate>& candidates, const std::optional<LongSessionSourceSegmenter::UnitsByID>&)
{
    QList<Candidate> sorted = candidates;
    // Makes the card with the earliest source the one that survives a group. The sort is stable,
    // so cards with the same start keep their input order and the result does not vary between
    // runs.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Candidate& a, const Candidate& b) {
        return a.firstSourceStartChar < b.firstSourceStartChar;
    });
    QList<Candidate> result;
    std::map<ProseKey, qsizetype> positions;
    for (const Candidate& candidate : sorted) {
        ProseKey key = proseKey(candidate);
        const auto known = positions.find(key);
        if (known == positions.end()) {
            // The size before the append is the index the card is about to get. An index is stored
            // because a pointer into `result` could dangle once the list grows.
            positions.emplace(std::move(key), result.size());
            result.append(candidate);
        } else {
            fold(result[known->second], candidate);
        }
    }
    return result;
}

QList<Candidate> deduplicateExactCandidates(const QList<Candidate>& candidates)
{
    QList<Candidate> result;
    QSet<QString> seen;
    for (const Candidate& candidate : candidates) {
        // The first copy stays at its place in the input order; unlike the local variant, nothing
        // is folded into it.
        const QString key = exactKey(candidate);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        result.append(candidate);
    }
    return result;
}

QSet<QString> comparisonTokens(const QString& text)
{
    static const QSet<QString> stopWords { QStringLiteral("the"), QStringLiteral("and"),
        QStringLiteral("that"), QStringLiteral("this"), QStringLiteral("with"), QStringLiteral("from"),
        QStringLiteral("for"), QStringLiteral("are"), QStringLiteral("was"), QStringLiteral("will"),
        QStringLiteral("has"), QStringLiteral("have"), QStringLiteral("still"), QStringLiteral("needs"),
        QStringLiteral("pending"), QStringLiteral("confirmed") };
    QSet<QString> tokens;
    // comparisonWords recognises lowercase ASCII letters only, so this step must come first. "The
    // API needs tests" gives "api" and "tests", as the other two are stop words.
    const QString lowered = TextFolding::folded(text, FoldOption::lowercase);
    for (const QString& piece : comparisonWords(lowered)) {
        // A piece is either all ASCII letters or all Han, so one character above 0x7F settles
        // which kind it is.
        const bool han = std::any_of(piece.begin(), piece.end(), [](QChar c) { return c.unicode() > 0x7F; });
        if (!han) {
            if (!stopWords.contains(piece))
                tokens.insert(piece);
            continue;
        }
        const QList<TextRange> clusters = Graphemes::clusters(piece);
        // Han text has no spaces between words, so overlapping pairs stand in for them: "项目上线"
        // gives "项目", "目上" and "上线". Pairs are built from clusters, so a character stored as a
        // surrogate pair is not cut in half; fewer than two clusters give no token.
        for (qsizetype i = 0; i + 1 < clusters.size(); ++i)
            tokens.insert(piece.mid(clusters[i].location, clusters[i + 1].end() - clusters[i].location));
    }
    return tokens;
}

QString localMergeDetailText(const QList<LongSessionMeetingCandidateDetail>& details)
{
    QStringList texts;
    for (const LongSessionMeetingCandidateDetail& detail : details)
        texts.append(detail.text);
    // No details give an empty string. An empty detail text still takes its place, so "a" and ""
    // give "a / ".
    return texts.join(QStringLiteral(" / "));
}

StructureMode makeMergeMode(qint64 maxInputCharacters, bool idOnly, LongSessionPromptPurpose purpose)
{
    // Every purpose other than personal takes the meeting branches below.
    const bool personal = purpose == LongSessionPromptPurpose::personal;
    StructureMode mode;
    if (personal && idOnly) {
        // This assignment replaces the whole mode, here and in the other branches. Prompt,
        // response shape and limit therefore have to be set after it, or they would be lost.
        mode = mergeMode(QStringLiteral("post_personal_local_id_merge_json_v1"), true);
        mode.systemPrompt = joinedLines(prompt_lines::kPersonalIdMerge);
    } else if (personal) {
        mode = mergeMode(QStringLiteral("post_personal_single_pass_json_v5_fidelity"), true);
        mode.systemPrompt = QString::fromUtf16(prompt_lines::kPersonalSinglePassLead) + QLatin1Char('\n')
            + cloudPersonalContentInstructions() + QLatin1Char('\n')
            + joinedLines(prompt_lines::kPersonalSinglePassRules);
    } else if (idOnly) {
        mode = mergeMode(QStringLiteral("post_meeting_local_relation_rewrite_json_v1"), false);
        mode.systemPrompt
            = meetingPreamble() + QLatin1Char('\n') + joinedLines(prompt_lines::kMeetingIdMergeRules);
        // Set in this branch alone; the other three leave the shape at its default.
        mode.localMeetingResponseShape = LocalMeetingResponseShape::merge;
    } else {
        mode = mergeMode(
            QStringLiteral("post_meeting_cloud_minutes_review_json_v7_fidelity_four_kinds"), false);
        mode.systemPrompt = QString::fromUtf16(prompt_lines::kMeetingCloudMergeTask) + QLatin1Char('\n')
            + fourKindsRuleBlock() + QLatin1Char('\n') + joinedLines(prompt_lines::kMeetingCloudMergeRules);
    }
    // Applies to all four modes, and stands after the branches because each of them overwrites
    // `mode`.
    mode.maxTranscriptCharsOverride = maxInputCharacters;
    return mode;
}

} // namespace velmora::PostMeetingAnalysis
