/*
 * Turns the progress of the rolling insights and its gaps into JSON and back, and works out how
 * far the transcript is covered without a hole. Reading goes member by member and stops at the
 * first one that fails, passing that error on, so a caller gets either a complete value or none.
 * The names that toString writes are the ones outcomeFromString searches, which keeps writing and
 * reading in step.
 */
#include "VelmoraTrovik/sessions/store/LongSessionCloudRollingProgress.h"

#include "VelmoraTrovik/sessions/store/InsightJson.h"

#include "VelmoraBase/hash/UuidText.h"

#include <algorithm>

namespace velmora {

JsonValue LongSessionCloudRollingProgress::Gap::toJson() const
{
    return JsonObject {
        { QStringLiteral("startChar"), startChar },
        { QStringLiteral("endChar"), endChar },
        { QStringLiteral("runID"), UuidText::format(runID) },
        { QStringLiteral("sourcePrefixSHA256"), sourcePrefixSHA256 },
        { QStringLiteral("reason"), reason },
    };
}

JsonReadResult<LongSessionCloudRollingProgress::Gap> LongSessionCloudRollingProgress::Gap::fromJson(
    const JsonReader& reader)
{
    const auto startChar = reader.required<qint64>(u"startChar");
    if (!startChar)
        return std::unexpected(startChar.error());
    const auto endChar = reader.required<qint64>(u"endChar");
    if (!endChar)
        return std::unexpected(endChar.error());
    const auto runID = reader.required<QUuid>(u"runID");
    if (!runID)
        return std::unexpected(runID.error());
    const auto digest = reader.required<QString>(u"sourcePrefixSHA256");
    if (!digest)
        return std::unexpected(digest.error());
    const auto reason = reader.required<QString>(u"reason");
    if (!reason)
        return std::unexpected(reason.error());
    // The values fill Gap by position, so they must follow the order of its fields; the two
    // offsets share a type, and swapping them would still compile.
    return Gap { *startChar, *endChar, *runID, *digest, *reason };
}

QString LongSessionCloudRollingProgress::toString(Outcome outcome)
{
    switch (outcome) {
    case Outcome::published:
        return QStringLiteral("published");
    case Outcome::noNewPoint:
        return QStringLiteral("noNewPoint");
    case Outcome::partial:
        return QStringLiteral("partial");
    case Outcome::skippedWhitespace:
        return QStringLiteral("skippedWhitespace");
    case Outcome::paused:
        // Shares the return below, which also answers a value outside the enum.
        break;
    }
    return QStringLiteral("paused");
}

std::optional<LongSessionCloudRollingProgress::Outcome> LongSessionCloudRollingProgress::outcomeFromString(
    const QString& raw)
{
    // Comparing with the result of toString avoids a second list of names; an outcome missing from
    // kAllOutcomes could be written but not read back.
    for (Outcome outcome : kAllOutcomes) {
        if (toString(outcome) == raw)
            return outcome;
    }
    return std::nullopt;
}

qint64 LongSessionCloudRollingProgress::contiguousSuccessfulEnd() const
{
    // std::ranges::min needs at least one element, so the empty list is answered first.
    if (unresolvedWindows.isEmpty())
        return scheduledThroughChar;
    // The list need not be sorted: with the scheduled end at 900 and gaps starting at 600 and 300
    // the result is 300, even if windows after that gap succeeded.
    return std::ranges::min(unresolvedWindows, {}, &Gap::startChar).startChar;
}

JsonValue LongSessionCloudRollingProgress::toJson() const
{
    JsonObject object {
        { QStringLiteral("scheduledThroughChar"), scheduledThroughChar },
        { QStringLiteral("sourcePrefixSHA256"), sourcePrefixSHA256 },
        { QStringLiteral("pendingThroughChar"), pendingThroughChar },
        { QStringLiteral("unresolvedWindows"), insight_json::array(unresolvedWindows, &Gap::toJson) },
    };
    if (lastOutcome)
        object.insert(QStringLiteral("lastOutcome"), toString(*lastOutcome));
    return object;
}

JsonReadResult<LongSessionCloudRollingProgress> LongSessionCloudRollingProgress::fromJson(
    const JsonReader& reader)
{
    const auto scheduled = reader.required<qint64>(u"scheduledThroughChar");
    if (!scheduled)
        return std::unexpected(scheduled.error());
    const auto digest = reader.required<QString>(u"sourcePrefixSHA256");
    if (!digest)
        return std::unexpected(digest.error());
    const auto pending = reader.required<qint64>(u"pendingThroughChar");
    if (!pending)
        return std::unexpected(pending.error());
    const auto gaps = insight_json::requiredList<Gap>(reader, u"unresolvedWindows", &Gap::fromJson);
    if (!gaps)
        return std::unexpected(gaps.error());
    const auto outcome
        = reader.optionalEnum(u"lastOutcome", &LongSessionCloudRollingProgress::outcomeFromString);
    // Tests whether the read failed; an absent member is no failure and leaves lastOutcome empty.
    if (!outcome)
        return std::unexpected(outcome.error());
    return LongSessionCloudRollingProgress { *scheduled, *digest, *pending, *gaps, *outcome };
}

} // namespace velmora
