#pragma once

#include "VelmoraTrovik/sessions/store/InsightText.h"

#include "VelmoraBase/text/GraphemeIndex.h"
#include "VelmoraBase/text/RegularExpression.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// The checks that an insight is backed by its transcript: that its quote is
// one whole sentence (or run of sentences) found exactly once, that each
// clause of its point and detail can be read out of the quote, and that a
// rewrite keeps the quote's negations, conditions, doubts, questions,
// speakers, pronouns, time words and numbers.
//
// Characters are user-perceived characters, compared by canonical
// equivalence (see InsightText); offsets and lengths count them. All
// functions are pure, keep no state, never fail and may be called from any
// thread; the named sets and patterns are built once.
namespace velmora::LongSessionInsightService {

// A half-open range of characters of a source text.
struct SourceRange {
    qint64 start = 0;
    qint64 end = 0;

    bool operator==(const SourceRange&) const = default;
};

namespace Policy {
// "。", "！", "？", "!", "?", "…" and line feed; the ASCII full stop is not one.
const InsightCharacterSet& sentenceEnders();
// The quote length for the ordinary ender set.
inline constexpr qsizetype kMaxQuoteChars = 160;
} // namespace Policy

// The sentence enders plus "，", ",", "；" and ";".
const InsightCharacterSet& supportClauseSeparators();
// "暂定结论", "待解决问题", "待办": card headings that a field may carry.
const QStringList& safeInsightUIPrefixes();
// "他们", "她们", "我们", "咱们", "你们", "他", "她", "你", "我".
const QStringList& personalPronouns();
// The 19 relative time words ("今天", "明天", "下周", "上午", ...).
const QStringList& relativeTimeCues();
// Number-like and code-like tokens: ASCII letter and digit runs joined by
// ".", "_", ":", "/" or "-", or runs of Chinese numerals.
const std::optional<RegularExpression>& sensitiveTokenRegex();

// True at the first cue the text contains ignoring case.
bool containsAnyCue(QStringView text, const QStringList& cues);
// Someone is reported as speaking: an attribution verb, "说" or "称" used as
// a speech verb, or a trailing "说" / "称" (but not a name word like "名称").
bool containsAttributionCue(QStringView text);
bool isQuestionText(QStringView text);
// A question that the same sentence answers definitely ("要不要改？只改标题。").
bool isAnsweredChoiceSource(QStringView text);

// Where `quote` stands in `source` as one complete sentence or run of
// sentences: trimmed, it must have 6 to `maxQuoteChars` characters, occur
// exactly once (overlapping occurrences count; a second one gives none at
// once), end with an ender and start the source or follow an ender (white
// space between is skipped). Failing that, and only when allowed, the
// normalized search below.
std::optional<SourceRange> verifiedSourceRange(QStringView quote, const GraphemeIndex& source,
    qsizetype maxQuoteChars, const InsightCharacterSet& sentenceEnders, bool allowNormalizedEvidenceMatch);
std::optional<SourceRange> verifiedSourceRange(QStringView quote, const QString& source,
    qsizetype maxQuoteChars, const InsightCharacterSet& sentenceEnders, bool allowNormalizedEvidenceMatch);

// The passage a range names, as one complete sentence or run of sentences
// of `source`: the range trimmed of white space at both ends must lie inside
// the source, have 6 to `maxQuoteChars` characters, end with an ender and
// start the source or follow an ender (white space between is skipped).
// Nothing is searched: the same words elsewhere in the source do not matter.
std::optional<SourceRange> verifiedPassageRange(SourceRange range, const GraphemeIndex& source,
    qsizetype maxQuoteChars, const InsightCharacterSet& sentenceEnders);

// The quote found with white space left out on both sides and full-width
// "。，？！：；" taken as their ASCII forms; the range counts characters of
// the unchanged source. It must be found once, end with an ender and start
// the source or follow an ender.
std::optional<SourceRange> normalizedEvidenceSourceRange(
    QStringView quote, const GraphemeIndex& source, const InsightCharacterSet& sentenceEnders);

// The text equals its trimmed form and ends with an ender.
bool isCompleteStandaloneSourceText(QStringView text, const InsightCharacterSet& sentenceEnders);

// The trimmed text without a leading card heading and its colon.
QString strippingSafeInsightUIPrefix(QStringView text);
// The trimmed pieces between clause separators that hold a letter or number.
QStringList supportClauses(QStringView text);
// NFKC, lower-cased, letters and numbers only.
QString normalizeForEvidenceSupport(QStringView text);
// Every character of the needle matched, in order, by a later character of
// the haystack; false for an empty needle.
bool isOrderedSubsequence(QStringView needle, QStringView haystack);

// Whether a point or detail can be read out of a source quote: each of its
// clauses is backed by its own source clause, in the source's order, with
// the protected cues and sensitive tokens of that clause kept.
bool isInsightFieldSupported(QStringView field, QStringView sourceQuote);
// Negations, conditions, doubts, speakers, "等…后…再", questions, pronouns
// and relative time words of the source are kept by the field.
bool preservesProtectedCues(QStringView field, QStringView source);
// The clause reports speech, sets a condition, voices doubt or holds "等…后".
bool opensProtectedScope(QStringView text);
// The sensitive tokens, lower-cased, in order, duplicates kept; none when
// the pattern gave up on the text.
std::optional<QStringList> sensitiveTokens(QStringView text);
// The field's tokens are an ordered subsequence of the source's tokens;
// false when either could not be read.
bool preservesSensitiveTokens(QStringView field, QStringView source);

} // namespace velmora::LongSessionInsightService
