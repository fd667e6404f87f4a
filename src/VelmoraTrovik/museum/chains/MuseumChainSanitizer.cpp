#include "VelmoraTrovik/museum/chains/MuseumChainParser.h"
#include "VelmoraTrovik/museum/chains/MuseumChainSupport.h"

#include "VelmoraTrovik/values/LongSessionLanguage.h"

#include "VelmoraBase/text/RegularExpression.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QHash>
#include <QTimeZone>

#include <algorithm>
#include <numeric>
#include <vector>

namespace velmora::MuseumChainParser {

namespace {

// The blanks before a list are taken from the start of their run only: a
// match could start nowhere later in the run, and trying every position of
// a long run would cost its length squared. Runs of blanks and digits are
// taken whole (possessive): what follows them in every pattern cannot start
// with a blank or a digit, so giving some back could never match, only
// cost a try for each.
constexpr char16_t kBracketedIDs[]
    = uR"((?<!\s)\s*+(?:\[(?:ids?:\s*)?[MNSA]\d+(?:\s*[,，、/]\s*[MNSA]\d+)*\]|\((?:ids?:\s*)?[MNSA]\d+(?:\s*[,，、/]\s*[MNSA]\d+)*\)))";
constexpr char16_t kSpeakerPrefix[]
    = uR"((?:说话者|发言人|講者)\s*+(?=(?:认为|指出|提出|判定|表示|提到|强调|决定|担心|发现|判断|倾向|明确|称|说|認為|發現|判斷|擔心|決定)))";
constexpr char16_t kCodeBeforeSpeechVerb[]
    = uR"((?<![A-Za-z0-9])\[?[MNSA]\d++\]?\s*+(?=(?:说|认为|强调|指出|提到|提出|称|直接说|明确说|表示|判断|判定|說|認為|強調)))";
// The blanks between a CJK character and a view label, and between a label
// and a CJK character. The character or label before the blanks is matched
// and put back ("$1") rather than looked behind at: a pattern that starts
// with a look-behind is tried at every position of a long run of blanks.
constexpr char16_t kCjkSpaceBeforeLabel[]
    = uR"(([\u4e00-\u9fff])[ \t]++(?=(?:当前观点|历史观点|早期观点|后来观点|另一观点|目前觀點|歷史觀點|早期觀點|後來觀點)))";
constexpr char16_t kCjkSpaceAfterLabel[]
    = uR"((当前观点|历史观点|早期观点|后来观点|另一观点|目前觀點|歷史觀點|早期觀點|後來觀點)[ \t]++(?=[\u4e00-\u9fff]))";

ProsePattern prosePattern(const char16_t* source, QString replacement = {})
{
    return { *RegularExpression::compile(source), std::move(replacement) };
}

// The five clean-up patterns in the order they apply, compiled once.
const std::array<ProsePattern, 5>& prosePatterns()
{
    static const std::array<ProsePattern, 5> patterns {
        prosePattern(kBracketedIDs),
        prosePattern(kSpeakerPrefix),
        prosePattern(kCodeBeforeSpeechVerb),
        prosePattern(kCjkSpaceBeforeLabel, QStringLiteral("$1")),
        prosePattern(kCjkSpaceAfterLabel, QStringLiteral("$1")),
    };
    return patterns;
}

const RegularExpression& codeBeforeSpeechVerb()
{
    return prosePatterns()[2].pattern;
}

// None when the pattern failed (ran past its time limit): the text is then
// not what the clean-up makes of it, and the field goes as one with no text.
std::optional<QString> replaced(const RegularExpression& pattern, const QString& text, QStringView label)
{
    auto result = pattern.replaceAll(text, RegularExpression::escapedTemplate(label));
    if (!result)
        return std::nullopt;
    return std::move(*result);
}

// The id alone or in square brackets, never inside a longer code.
std::optional<QString> replacedID(const QString& text, const QString& id, QStringView label)
{
    if (id.isEmpty())
        return text;
    const auto pattern = RegularExpression::compile(QStringLiteral("(?<![A-Za-z0-9])\\[?")
        + RegularExpression::escapedPattern(id) + QStringLiteral("\\]?(?![A-Za-z0-9])"));
    if (!pattern)
        return std::nullopt;
    return replaced(*pattern, text, label);
}

// The note with its two ids named and any other code before a speech verb
// named `other`, then the prose clean-up; none when a pattern failed.
std::optional<QString> namedViews(const QString& note, std::pair<QString, QStringView> first,
    std::pair<QString, QStringView> second, QStringView other)
{
    std::optional<QString> current = replacedID(note, first.first, first.second);
    if (current)
        current = replacedID(*current, second.first, second.second);
    if (current)
        current = replaced(codeBeforeSpeechVerb(), *current, other);
    return current ? cleanedProse(*current) : std::nullopt;
}

bool isEnglish(const QString& note)
{
    return detectLongSessionLanguage(note) == LongSessionLanguage::en;
}

} // namespace

QString sanitizeProse(const QString& text)
{
    return cleanedProse(text).value_or(QString());
}

QString sanitizedProse(const QString& text, std::span<const ProsePattern> patterns)
{
    return cleanedProse(text, patterns).value_or(QString());
}

std::optional<QString> cleanedProse(const QString& text)
{
    return cleanedProse(text, prosePatterns());
}

std::optional<QString> cleanedProse(const QString& text, std::span<const ProsePattern> patterns)
{
    QString current = text;
    for (const ProsePattern& pattern : patterns) {
        auto next = pattern.pattern.replaceAll(current, pattern.replacement);
        if (!next)
            return std::nullopt;
        current = std::move(*next);
    }
    return TextTrimming::trimmedWhitespacesAndNewlines(current);
}

std::optional<QString> cleanedConflictNote(
    const QString& note, const QString& earlierID, const QString& laterID)
{
    const bool english = isEnglish(note);
    return namedViews(note, { earlierID, english ? u"Earlier view" : u"早期观点" },
        { laterID, english ? u"Later view" : u"后来观点" }, english ? u"Another view " : u"另一观点");
}

std::optional<QString> cleanedHistoryNote(const QString& note, const QString& historyID)
{
    const bool english = isEnglish(note);
    return namedViews(note, { QStringLiteral("NOW"), english ? u"Current view" : u"当前观点" },
        { historyID, english ? u"Past view" : u"历史观点" }, english ? u"Past view " : u"历史观点");
}

QString sanitizeConflictNote(const QString& note, const QString& earlierID, const QString& laterID)
{
    return cleanedConflictNote(note, earlierID, laterID).value_or(QString());
}

QString sanitizeHistoryNote(const QString& note, const QString& historyID)
{
    return cleanedHistoryNote(note, historyID).value_or(QString());
}

MaterialDates::MaterialDates(const QList<MuseumChainMaterial>& materials)
{
    for (const MuseumChainMaterial& material : materials)
        m_dates.insert(material.id, material.date);
}

QDateTime MaterialDates::earliest(const MuseumChainStage& stage) const
{
    std::optional<QDateTime> result;
    for (const QString& id : stage.materialIDs) {
        const auto found = m_dates.constFind(id);
        if (found != m_dates.cend() && (!result || *found < *result))
            result = *found;
    }
    return result.value_or(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), QTimeZone::utc()));
}

QDateTime MaterialDates::latest(const MuseumChainStage& stage) const
{
    std::optional<QDateTime> result;
    for (const QString& id : stage.materialIDs) {
        const auto found = m_dates.constFind(id);
        if (found != m_dates.cend() && (!result || *found > *result))
            result = *found;
    }
    return result.value_or(QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()));
}

std::optional<QDateTime> MaterialDates::anchor(const QList<MuseumChainStage>& stages) const
{
    std::optional<QDateTime> result;
    for (const MuseumChainStage& stage : stages) {
        if (stage.kind != MuseumChainStageKind::problem && stage.kind != MuseumChainStageKind::constraint)
            continue;
        const QDateTime begins = earliest(stage);
        if (!result || begins < *result)
            result = begins;
    }
    return result;
}

bool MaterialDates::endsBeforeAnchor(
    const MuseumChainStage& stage, const std::optional<QDateTime>& anchor) const
{
    if (!anchor)
        return false;
    if (stage.kind != MuseumChainStageKind::pivot && stage.kind != MuseumChainStageKind::resolution)
        return false;
    return latest(stage) < *anchor;
}

QList<MuseumChainStage> MaterialDates::chronological(const QList<MuseumChainStage>& stages) const
{
    std::vector<qsizetype> order(static_cast<std::size_t>(stages.size()));
    std::iota(order.begin(), order.end(), 0);
    std::vector<QDateTime> begins;
    begins.reserve(order.size());
    for (const MuseumChainStage& stage : stages)
        begins.push_back(earliest(stage));
    std::stable_sort(order.begin(), order.end(), [&](qsizetype left, qsizetype right) {
        return begins[static_cast<std::size_t>(left)] < begins[static_cast<std::size_t>(right)];
    });
    QList<MuseumChainStage> result;
    result.reserve(stages.size());
    for (qsizetype index : order)
        result.append(stages[index]);
    return result;
}

QList<MuseumChainStage> enforceChronology(
    const QList<MuseumChainStage>& stages, const QList<MuseumChainMaterial>& materials)
{
    const MaterialDates dates(materials);
    const std::optional<QDateTime> anchor = dates.anchor(stages);
    QList<MuseumChainStage> kept;
    for (const MuseumChainStage& stage : stages) {
        if (!dates.endsBeforeAnchor(stage, anchor))
            kept.append(stage);
    }
    return dates.chronological(kept);
}

} // namespace velmora::MuseumChainParser
