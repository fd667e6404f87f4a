/*
 * Writes the insight state of a session to JSON, reads it back, and derives an overview status
 * when none is stored. Cards in `items` and `finalItems` pass through the same two local helpers,
 * which carry the date strategy down to each card. Reading fills a local state member by member
 * and gives up at the first error, so callers receive either a complete state or an error.
 */
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"

#include "VelmoraTrovik/sessions/store/InsightDateStrategy.h"
#include "VelmoraTrovik/sessions/store/InsightJson.h"

#include "VelmoraBase/text/TextTrimming.h"

namespace velmora {

namespace {

JsonReadResult<QList<LongSessionInsightItem>> requiredItems(
    const JsonReader& reader, QStringView key, InsightDateStrategy dates)
{
    // The list reader hands its callback only a JsonReader, so the lambda captures the date
    // strategy that each card also needs.
    return insight_json::requiredList<LongSessionInsightItem>(reader, key,
        [dates](const JsonReader& item) { return LongSessionInsightItem::fromJson(item, dates); });
}

JsonArray itemArray(const QList<LongSessionInsightItem>& items, InsightDateStrategy dates)
{
    return insight_json::array(
        items, [dates](const LongSessionInsightItem& item) { return item.toJson(dates); });
}

} // namespace

// A stored overview wins whatever its status, even beside a filled summary. The fallback is
// computed on each call and not written back: a summary of "Agreed on scope" gives completed,
// while one of only spaces gives notGenerated.
LongSessionOverviewState LongSessionInsightState::effectiveOverview() const
{
    if (overview)
        return *overview;
    if (summary && !TextTrimming::isBlank(*summary))
        return LongSessionOverviewState { LongSessionOverviewState::Status::completed, 0, 0, std::nullopt };
    return LongSessionOverviewState { LongSessionOverviewState::Status::notGenerated, 0, 0, std::nullopt };
}

JsonValue LongSessionInsightState::toJson(InsightDateStrategy dates) const
{
    // Only the leading required members fit in the initialiser. The rest are inserted one at a
    // time because optional members lie between required ones and the declared order is kept.
    JsonObject object {
        { QStringLiteral("version"), version },
        { QStringLiteral("enabled"), enabled },
        { QStringLiteral("phase"), phase },
        { QStringLiteral("items"), itemArray(items, dates) },
    };
    // Tests presence, not content: an empty summary is still written and so stays distinct from no
    // summary.
    if (summary)
        object.insert(QStringLiteral("summary"), *summary);
    if (overview)
        object.insert(QStringLiteral("overview"), overview->toJson());
    if (rollingProgress)
        object.insert(QStringLiteral("rollingProgress"), rollingProgress->toJson());
    object.insert(QStringLiteral("digestedCharCount"), digestedCharCount);
    object.insert(QStringLiteral("updatedAt"), InsightDates::encode(updatedAt, dates));
    if (error)
        object.insert(QStringLiteral("error"), *error);
    // An empty list that is present is written as an empty array, which keeps it apart from final
    // items that were never set.
    if (finalItems)
        object.insert(QStringLiteral("finalItems"), itemArray(*finalItems, dates));
    // The condition asks whether the optional holds a value, not whether that value is true, so a
    // stored false is written too.
    if (finalNotesGenerated)
        object.insert(QStringLiteral("finalNotesGenerated"), *finalNotesGenerated);
    if (promptPurpose)
        object.insert(QStringLiteral("promptPurpose"), toString(*promptPurpose));
    if (promptPurposeSelectedByUser)
        object.insert(QStringLiteral("promptPurposeSelectedByUser"), *promptPurposeSelectedByUser);
    return object;
}

JsonReadResult<LongSessionInsightState> LongSessionInsightState::fromJson(
    const JsonReader& reader, InsightDateStrategy dates)
{
    LongSessionInsightState state;

    const auto version = reader.required<qint64>(u"version");
    if (!version)
        return std::unexpected(version.error());
    // Kept without comparison against kCurrentVersion, so reading and writing again does not
    // change the number.
    state.version = *version;
    const auto enabled = reader.required<bool>(u"enabled");
    if (!enabled)
        return std::unexpected(enabled.error());
    state.enabled = *enabled;
    const auto phase = reader.required<QString>(u"phase");
    if (!phase)
        return std::unexpected(phase.error());
    // Stays plain text and is not matched against known phases here, so an unfamiliar phase does
    // not fail the read.
    state.phase = *phase;
    const auto items = requiredItems(reader, u"items", dates);
    if (!items)
        return std::unexpected(items.error());
    state.items = *items;
    // Two layers: the outer result says whether the read succeeded, the optional inside it whether
    // there was a value. The dereference below therefore stores an optional, possibly empty.
    const auto summary = reader.optional<QString>(u"summary");
    if (!summary)
        return std::unexpected(summary.error());
    state.summary = *summary;
    const auto overview = insight_json::optionalObject<LongSessionOverviewState>(
        reader, u"overview", &LongSessionOverviewState::fromJson);
    if (!overview)
        return std::unexpected(overview.error());
    state.overview = *overview;
    const auto progress = insight_json::optionalObject<LongSessionCloudRollingProgress>(
        reader, u"rollingProgress", &LongSessionCloudRollingProgress::fromJson);
    if (!progress)
        return std::unexpected(progress.error());
    state.rollingProgress = *progress;
    const auto digested = reader.required<qint64>(u"digestedCharCount");
    if (!digested)
        return std::unexpected(digested.error());
    state.digestedCharCount = *digested;
    const auto updatedAt = InsightDates::decodeRequired(reader, u"updatedAt", dates);
    if (!updatedAt)
        return std::unexpected(updatedAt.error());
    state.updatedAt = *updatedAt;
    const auto error = reader.optional<QString>(u"error");
    if (!error)
        return std::unexpected(error.error());
    state.error = *error;
    // The list reader demands its key, so presence is tested first. Without the key the member
    // stays unset; with it the list is read as strictly as `items`, and one bad card fails the
    // state.
    if (reader.contains(u"finalItems")) {
        const auto finalItems = requiredItems(reader, u"finalItems", dates);
        if (!finalItems)
            return std::unexpected(finalItems.error());
        state.finalItems = *finalItems;
    }
    const auto finalNotesGenerated = reader.optional<bool>(u"finalNotesGenerated");
    if (!finalNotesGenerated)
        return std::unexpected(finalNotesGenerated.error());
    state.finalNotesGenerated = *finalNotesGenerated;
    const auto purpose = reader.optionalEnum(u"promptPurpose", &longSessionPromptPurposeFromString);
    if (!purpose)
        return std::unexpected(purpose.error());
    state.promptPurpose = *purpose;
    const auto selectedByUser = reader.optional<bool>(u"promptPurposeSelectedByUser");
    if (!selectedByUser)
        return std::unexpected(selectedByUser.error());
    state.promptPurposeSelectedByUser = *selectedByUser;
    return state;
}

} // namespace velmora
