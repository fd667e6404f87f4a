#include "VelmoraTrovik/sessions/analysis/common/PostMeetingDuplicates.h"

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingPromptBlocks.h"
#include "VelmoraTrovik/sessions/insights/CloudPersonalContentInstructions.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/RegularExpression.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <map>
#include <span>
#include <tuple>

namespace velmora::PostMeetingAnalysis {

namespace {

using Candidate = LongSessionMeetingCandidate;

QString joinedLines(std::span<const char16_t* const> lines)
{
    QStringList joined;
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
        return std::tie(type, title, details) < std::tie(other.type, other.title, other.details);
    }
};

ProseKey proseKey(const Candidate& candidate)
{
    QStringList details;
    for (const LongSessionMeetingCandidateDetail& detail : candidate.details)
        details.append(normalizedLocalDuplicateText(detail.text));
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
    appendUnique(earlier.sourceIDs, later.sourceIDs);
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
    static const std::expected<RegularExpression, RegularExpressionError> marker
        = RegularExpression::compile(u"^\\s*[-*\u2022\u00B7\u25AA\uFE0E\u25E6]\\s+");
    static const std::expected<RegularExpression, RegularExpressionError> blanks
        = RegularExpression::compile(u"\\s+");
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
    QString value = TextFolding::folded(Normalization::nfc(text), FoldOption::lowercase);
    value = TextTrimming::trimmedWhitespacesAndNewlines(value);
    if (marker) {
        if (const auto first = marker->firstMatch(value); first && *first)
            value.remove((*first)->range().location, (*first)->range().length);
    }
    for (const auto& [from, to] : punctuation)
        value.replace(from, to);
    if (blanks) {
        if (std::expected<QString, RegularExpressionError> single = blanks->replaceAll(value, u" "))
            value = std::move(*single);
    }
    static const QString edges = QStringLiteral(".,;:!");
    qsizetype begin = 0;
    qsizetype end = value.size();
    const auto isEdge
        = [&](QChar c) { return TextTrimming::isWhitespaceOrNewline(c.unicode()) || edges.contains(c); };
    while (begin < end && isEdge(value[begin]))
        ++begin;
    while (end > begin && isEdge(value[end - 1]))
        --end;
    return value.mid(begin, end - begin);
}

QList<Candidate> deduplicateLocalMeetingCandidates(
    const QList<Candidate>& candidates, const std::optional<LongSessionSourceSegmenter::UnitsByID>&)
{
    QList<Candidate> sorted = candidates;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Candidate& a, const Candidate& b) {
        return a.firstSourceStartChar < b.firstSourceStartChar;
    });
    QList<Candidate> result;
    std::map<ProseKey, qsizetype> positions;
    for (const Candidate& candidate : sorted) {
        ProseKey key = proseKey(candidate);
        const auto known = positions.find(key);
        if (known == positions.end()) {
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
    static const std::expected<RegularExpression, RegularExpressionError> words
        = RegularExpression::compile(u"[a-z]{3,}|[\\p{Han}]{2,}");
    static const QSet<QString> stopWords { QStringLiteral("the"), QStringLiteral("and"),
        QStringLiteral("that"), QStringLiteral("this"), QStringLiteral("with"), QStringLiteral("from"),
        QStringLiteral("for"), QStringLiteral("are"), QStringLiteral("was"), QStringLiteral("will"),
        QStringLiteral("has"), QStringLiteral("have"), QStringLiteral("still"), QStringLiteral("needs"),
        QStringLiteral("pending"), QStringLiteral("confirmed") };
    QSet<QString> tokens;
    if (!words)
        return tokens;
    const QString lowered = TextFolding::folded(text, FoldOption::lowercase);
    const auto found = words->matches(lowered);
    if (!found)
        return tokens;
    for (const RegexMatch& match : *found) {
        const QString piece = match.captured(lowered, 0);
        const bool han = std::any_of(piece.begin(), piece.end(), [](QChar c) { return c.unicode() > 0x7F; });
        if (!han) {
            if (!stopWords.contains(piece))
                tokens.insert(piece);
            continue;
        }
        const QList<TextRange> clusters = Graphemes::clusters(piece);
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
    return texts.join(QStringLiteral(" / "));
}

StructureMode makeMergeMode(qint64 maxInputCharacters, bool idOnly, LongSessionPromptPurpose purpose)
{
    const bool personal = purpose == LongSessionPromptPurpose::personal;
    StructureMode mode;
    if (personal && idOnly) {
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
        mode.localMeetingResponseShape = LocalMeetingResponseShape::merge;
    } else {
        mode = mergeMode(
            QStringLiteral("post_meeting_cloud_minutes_review_json_v7_fidelity_four_kinds"), false);
        mode.systemPrompt = QString::fromUtf16(prompt_lines::kMeetingCloudMergeTask) + QLatin1Char('\n')
            + fourKindsRuleBlock() + QLatin1Char('\n') + joinedLines(prompt_lines::kMeetingCloudMergeRules);
    }
    mode.maxTranscriptCharsOverride = maxInputCharacters;
    return mode;
}

} // namespace velmora::PostMeetingAnalysis
