/*
 * Turns an insight card into JSON and back, and works out which detail lines it shows and which
 * source position it leads to. effectiveAnchors settles which source quotes count, and both
 * cardDetailLines and primaryLocateAnchor build on it: the first drops lines that merely repeat a
 * quote, the second picks the earliest position. toJson and fromJson must stay in step, member
 * name for member name, and need the same date strategy for a record to read back. Reading stops
 * at the first member that fails, so no half-filled item is returned.
 */
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"

#include "VelmoraTrovik/sessions/store/InsightDateStrategy.h"
#include "VelmoraTrovik/sessions/store/InsightJson.h"
#include "VelmoraTrovik/sessions/store/InsightText.h"

#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <set>

namespace velmora {

namespace {

// Bullet removal, then white space and line breaks trimmed; the form in
// which a detail line and a quote are compared.
QString bareLine(QStringView text)
{
    return InsightText::trimmed(LongSessionInsightItem::strippingBulletPrefix(text));
}

} // namespace

// Trims white space first, so an indented bullet is found as well, and removes at most one bullet:
// "  - • Budget" becomes "• Budget". Each prefix includes its space, which keeps texts such as "-5
// degrees" or "*note*" whole. Text without a bullet still comes back trimmed.
QString LongSessionInsightItem::strippingBulletPrefix(QStringView text)
{
    const QString trimmed = TextTrimming::trimmedWhitespaces(text);
    for (QStringView prefix : { u"• ", u"· ", u"- ", u"* " }) {
        if (InsightText::hasPrefix(trimmed, prefix))
            return trimmed.sliced(prefix.size());
    }
    return trimmed;
}

// A non-empty anchor list wins over the single quote, and an empty list counts as no list. With
// only a quote, one anchor is built from the item's own character range, so callers need not tell
// the two forms apart. With neither, the result is empty.
QList<LongSessionInsightSourceAnchor> LongSessionInsightItem::effectiveAnchors() const
{
    if (sourceAnchors && !sourceAnchors->isEmpty())
        return *sourceAnchors;
    if (sourceQuote)
        return { LongSessionInsightSourceAnchor { startChar, endChar, *sourceQuote } };
    return {};
}

QStringList LongSessionInsightItem::cardDetailLines() const
{
    QStringList candidates;
    // Final detail lines replace the plain detail text; the two are not mixed. An empty list falls
    // back to the text, which is split so that each line becomes a candidate of its own.
    if (finalDetails && !finalDetails->isEmpty()) {
        for (const LongSessionFinalNoteDetail& line : *finalDetails)
            candidates.append(line.text);
    } else {
        for (const QString& piece : InsightText::splitAtNewlines(detail))
            candidates.append(strippingBulletPrefix(piece));
    }

    QStringList lines;
    for (const QString& candidate : candidates) {
        // Lines that are blank once stripped are dropped, so empty lines between bullets leave no
        // gaps on the card.
        QString line = bareLine(candidate);
        if (!line.isEmpty())
            lines.append(std::move(line));
    }
    // Placed cards keep every line, even one equal to a quote; the filter below is for the other
    // cards.
    if (personalPlacement || meetingPlacement)
        return lines;

    // Compared in composed form: canonically equivalent texts are the same line.
    std::set<QString> quotes;
    // Quotes go through the same stripping and composing as the lines they are compared with; a
    // change to one side alone would let repeated quotes show again.
    const auto addQuote = [&](const QString& quote) {
        const QString bare = bareLine(quote);
        if (!bare.isEmpty())
            quotes.insert(Normalization::nfc(bare));
    };
    for (const LongSessionInsightSourceAnchor& anchor : effectiveAnchors())
        addQuote(anchor.quote);
    // Each final detail line carries anchors of its own, and their quotes are hidden across the
    // whole card, not just under that line.
    if (finalDetails) {
        for (const LongSessionFinalNoteDetail& line : *finalDetails) {
            for (const LongSessionInsightSourceAnchor& anchor : line.sourceAnchors)
                addQuote(anchor.quote);
        }
    }
    QStringList shown;
    for (const QString& line : lines) {
        // The whole line must equal a quote; one that merely contains it stays. With the detail "-
        // Ship Friday" and "- Budget open" on two lines and the quote "Ship Friday", only "Budget
        // open" is shown. The result is empty when every line is a quote.
        if (!quotes.contains(Normalization::nfc(bareLine(line))))
            shown.append(line);
    }
    return shown;
}

std::optional<LongSessionInsightSourceAnchor> LongSessionInsightItem::primaryLocateAnchor() const
{
    std::optional<LongSessionInsightSourceAnchor> first;
    for (const LongSessionInsightSourceAnchor& anchor : effectiveAnchors()) {
        // The strict comparison keeps the first of equal starts: with starts 40, 12 and 12 the
        // second anchor is chosen. List order alone does not decide, since anchors need not be
        // sorted.
        if (!first || anchor.startChar < first->startChar)
            first = anchor;
    }
    return first;
}

// Optional members are written only when set, so a reader can tell an absent one from an empty
// one. The kind, the revised flag and the evidence policy are written even when they hold the
// value fromJson would assume for them.
JsonValue LongSessionInsightItem::toJson(InsightDateStrategy dates) const
{
    JsonObject object {
        { QStringLiteral("seq"), seq },
        { QStringLiteral("point"), point },
        { QStringLiteral("detail"), detail },
        { QStringLiteral("startChar"), startChar },
        { QStringLiteral("endChar"), endChar },
    };
    if (sourceQuote)
        object.insert(QStringLiteral("sourceQuote"), *sourceQuote);
    object.insert(QStringLiteral("createdAt"), InsightDates::encode(createdAt, dates));
    object.insert(QStringLiteral("revised"), revised);
    object.insert(QStringLiteral("kind"), toString(kind));
    if (modelTypeHint)
        object.insert(QStringLiteral("modelTypeHint"), toString(*modelTypeHint));
    if (modelCandidateID)
        object.insert(QStringLiteral("modelCandidateID"), *modelCandidateID);
    object.insert(QStringLiteral("evidencePolicy"), toString(evidencePolicy));
    // Tests whether the list is set, not whether it has entries, so an empty list is written too.
    if (sourceAnchors) {
        object.insert(QStringLiteral("sourceAnchors"),
            insight_json::array(*sourceAnchors, &LongSessionInsightSourceAnchor::toJson));
    }
    if (finalDetails) {
        object.insert(QStringLiteral("finalDetails"),
            insight_json::array(*finalDetails, &LongSessionFinalNoteDetail::toJson));
    }
    if (personalPlacement)
        object.insert(QStringLiteral("personalPlacement"), personalPlacement->toJson());
    if (meetingPlacement)
        object.insert(QStringLiteral("meetingPlacement"), meetingPlacement->toJson());
    // isMeetingTopicPlaceholder is never written.
    if (revisionHistory) {
        // The snapshots hold dates as well, so the strategy is passed on; otherwise one record
        // could mix two date forms.
        object.insert(QStringLiteral("revisionHistory"),
            insight_json::array(
                *revisionHistory, [dates](const LongSessionInsightRevisionSnapshot& snapshot) {
                    return snapshot.toJson(dates);
                }));
    }
    return object;
}

// Each member is read into a result that is checked before it is used, because taking the value of
// a failed result is undefined. For optional members the value is itself an optional, so a read
// error and an absent member stay apart: the first ends the read, the second leaves the field
// empty or at a default.
JsonReadResult<LongSessionInsightItem> LongSessionInsightItem::fromJson(
    const JsonReader& reader, InsightDateStrategy dates)
{
    LongSessionInsightItem item;

    const auto seq = reader.required<qint64>(u"seq");
    if (!seq)
        return std::unexpected(seq.error());
    item.seq = *seq;
    const auto point = reader.required<QString>(u"point");
    if (!point)
        return std::unexpected(point.error());
    item.point = *point;
    const auto detail = reader.required<QString>(u"detail");
    if (!detail)
        return std::unexpected(detail.error());
    item.detail = *detail;
    const auto startChar = reader.required<qint64>(u"startChar");
    if (!startChar)
        return std::unexpected(startChar.error());
    item.startChar = *startChar;
    const auto endChar = reader.required<qint64>(u"endChar");
    if (!endChar)
        return std::unexpected(endChar.error());
    item.endChar = *endChar;
    const auto sourceQuote = reader.optional<QString>(u"sourceQuote");
    if (!sourceQuote)
        return std::unexpected(sourceQuote.error());
    item.sourceQuote = *sourceQuote;
    const auto createdAt = InsightDates::decodeRequired(reader, u"createdAt", dates);
    if (!createdAt)
        return std::unexpected(createdAt.error());
    item.createdAt = *createdAt;
    const auto revised = reader.optional<bool>(u"revised");
    if (!revised)
        return std::unexpected(revised.error());
    // Absence means "not revised"; a read error has already been returned above and does not turn
    // into false.
    item.revised = revised->value_or(false);
    const auto kind = reader.optionalEnum(u"kind", &longSessionInsightKindFromString);
    if (!kind)
        return std::unexpected(kind.error());
    // An item without a kind counts as a discussion, while the model's type hint below gets no
    // default and stays empty.
    item.kind = kind->value_or(LongSessionInsightKind::discussion);
    const auto modelTypeHint = reader.optionalEnum(u"modelTypeHint", &longSessionInsightKindFromString);
    if (!modelTypeHint)
        return std::unexpected(modelTypeHint.error());
    item.modelTypeHint = *modelTypeHint;
    const auto modelCandidateID = reader.optional<qint64>(u"modelCandidateID");
    if (!modelCandidateID)
        return std::unexpected(modelCandidateID.error());
    item.modelCandidateID = *modelCandidateID;
    const auto policy = reader.optionalEnum(u"evidencePolicy", &longSessionInsightEvidencePolicyFromString);
    if (!policy)
        return std::unexpected(policy.error());
    // An item stored without a policy falls under this one. Since toJson always writes the policy,
    // the assumed value becomes explicit once the item is saved again.
    item.evidencePolicy = policy->value_or(LongSessionInsightEvidencePolicy::localExtractiveV9);
    const auto anchors = insight_json::optionalList<LongSessionInsightSourceAnchor>(
        reader, u"sourceAnchors", &LongSessionInsightSourceAnchor::fromJson);
    if (!anchors)
        return std::unexpected(anchors.error());
    // An absent list stays unset here; effectiveAnchors then turns to the source quote.
    item.sourceAnchors = *anchors;
    const auto finalDetails = insight_json::optionalList<LongSessionFinalNoteDetail>(
        reader, u"finalDetails", &LongSessionFinalNoteDetail::fromJson);
    if (!finalDetails)
        return std::unexpected(finalDetails.error());
    item.finalDetails = *finalDetails;
    const auto personal = insight_json::optionalObject<PersonalInsightPlacement>(
        reader, u"personalPlacement", &PersonalInsightPlacement::decode);
    if (!personal)
        return std::unexpected(personal.error());
    item.personalPlacement = *personal;
    const auto meeting = insight_json::optionalObject<MeetingTopicPlacement>(
        reader, u"meetingPlacement", &MeetingTopicPlacement::decode);
    if (!meeting)
        return std::unexpected(meeting.error());
    item.meetingPlacement = *meeting;
    // The lambda hands each snapshot the date strategy of the item, matching what toJson does when
    // it writes the history.
    const auto history = insight_json::optionalList<LongSessionInsightRevisionSnapshot>(
        reader, u"revisionHistory", [dates](const JsonReader& snapshot) {
            return LongSessionInsightRevisionSnapshot::fromJson(snapshot, dates);
        });
    if (!history)
        return std::unexpected(history.error());
    item.revisionHistory = *history;
    // isMeetingTopicPlaceholder is not read, so it keeps its initial value in an item that comes
    // from JSON.
    return item;
}

} // namespace velmora
