/*
 * Turns revision edits into JSON and back. Each enum value is written as its case name by a
 * toString switch, and read back by comparing the raw string with toString of the values in a
 * table, so the spelling lives in one place per enum. Writing leaves the two optional members out
 * when they hold no value. Reading takes the members one by one and returns the first error it
 * meets, so a caller gets either a complete edit or one error.
 */
#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionEdit.h"

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"

#include <array>

namespace velmora {

namespace {

using Edit = LongSessionTranscriptRevisionEdit;

// Parsing walks this table, so a stage has to be listed here as well as in the toString switch.
// One that is only in the switch would be written but rejected on reading.
constexpr std::array kStages { Edit::InputStage::engineText, Edit::InputStage::audioOverlapOutput,
    Edit::InputStage::termBoundaryOutput, Edit::InputStage::userCorrectionOutput,
    Edit::InputStage::deterministicProjectionOutput, Edit::InputStage::contextualCorrectionOutput };

// The same rule holds for reasons: the order has no effect, but a value left out can no longer be
// read back.
constexpr std::array kReasons { Edit::Reason::termBoundary, Edit::Reason::exactGlossaryPhoneticMatch,
    Edit::Reason::audioOverlap, Edit::Reason::userLearnedCorrection, Edit::Reason::contextualTermCorrection,
    Edit::Reason::conservativeDisfluencyCleanup };

} // namespace

// The switch has no default, which lets a compiler with that warning enabled point out a new case
// without a name. The return after it is reached only by a value that is none of the cases.
QString toString(LongSessionTranscriptRevisionEdit::InputStage stage)
{
    switch (stage) {
    case Edit::InputStage::engineText:
        return QStringLiteral("engineText");
    case Edit::InputStage::audioOverlapOutput:
        return QStringLiteral("audioOverlapOutput");
    case Edit::InputStage::termBoundaryOutput:
        return QStringLiteral("termBoundaryOutput");
    case Edit::InputStage::userCorrectionOutput:
        return QStringLiteral("userCorrectionOutput");
    case Edit::InputStage::deterministicProjectionOutput:
        return QStringLiteral("deterministicProjectionOutput");
    case Edit::InputStage::contextualCorrectionOutput:
        return QStringLiteral("contextualCorrectionOutput");
    }
    return QStringLiteral("engineText");
}

// Inverse of toString, found by a linear search. The comparison is exact, so "EngineText" gives no
// value.
std::optional<LongSessionTranscriptRevisionEdit::InputStage> revisionInputStageFromString(QStringView raw)
{
    for (Edit::InputStage stage : kStages) {
        if (toString(stage) == raw)
            return stage;
    }
    return std::nullopt;
}

QString toString(LongSessionTranscriptRevisionEdit::Reason reason)
{
    switch (reason) {
    case Edit::Reason::termBoundary:
        return QStringLiteral("termBoundary");
    case Edit::Reason::exactGlossaryPhoneticMatch:
        return QStringLiteral("exactGlossaryPhoneticMatch");
    case Edit::Reason::audioOverlap:
        return QStringLiteral("audioOverlap");
    case Edit::Reason::userLearnedCorrection:
        return QStringLiteral("userLearnedCorrection");
    case Edit::Reason::contextualTermCorrection:
        return QStringLiteral("contextualTermCorrection");
    case Edit::Reason::conservativeDisfluencyCleanup:
        return QStringLiteral("conservativeDisfluencyCleanup");
    }
    return QStringLiteral("termBoundary");
}

// Works like the stage lookup, over kReasons; an unknown string gives no value, which fromJson
// relies on to reject it.
std::optional<LongSessionTranscriptRevisionEdit::Reason> revisionReasonFromString(QStringView raw)
{
    for (Edit::Reason reason : kReasons) {
        if (toString(reason) == raw)
            return reason;
    }
    return std::nullopt;
}

} // namespace velmora

namespace velmora {

JsonValue LongSessionTranscriptRevisionEdit::toJson() const
{
    JsonObject object;
    object.insert(QStringLiteral("inputStage"), toString(inputStage));
    object.insert(QStringLiteral("sourceUTF16Offset"), sourceUTF16Offset);
    object.insert(QStringLiteral("sourceUTF16Length"), sourceUTF16Length);
    object.insert(QStringLiteral("source"), source);
    object.insert(QStringLiteral("replacement"), replacement);
    object.insert(QStringLiteral("reason"), toString(reason));
    // Tests for presence, not for content: a list that is present but empty still writes the
    // member, so it stays distinct from no list after a round trip.
    if (ruleIDs) {
        JsonArray ids;
        ids.reserve(size_t(ruleIDs->size()));
        for (const QString& id : *ruleIDs)
            ids.emplace_back(id);
        object.insert(QStringLiteral("ruleIDs"), std::move(ids));
    }
    if (contextualSnapshotDigest)
        object.insert(QStringLiteral("contextualSnapshotDigest"), *contextualSnapshotDigest);
    return object;
}

// Each read is checked before the next one starts, so with several bad members the error reported
// is that of the first in this order.
JsonReadResult<LongSessionTranscriptRevisionEdit> LongSessionTranscriptRevisionEdit::fromJson(
    const JsonReader& reader)
{
    const auto stage = reader.requiredEnum(
        u"inputStage", [](const QString& raw) { return revisionInputStageFromString(raw); });
    if (!stage)
        return std::unexpected(stage.error());
    const auto offset = reader.required<qint64>(u"sourceUTF16Offset");
    if (!offset)
        return std::unexpected(offset.error());
    const auto length = reader.required<qint64>(u"sourceUTF16Length");
    if (!length)
        return std::unexpected(length.error());
    // The strings and lists are not const because they are moved into the result at the end.
    auto source = reader.required<QString>(u"source");
    if (!source)
        return std::unexpected(source.error());
    auto replacement = reader.required<QString>(u"replacement");
    if (!replacement)
        return std::unexpected(replacement.error());
    const auto reason
        = reader.requiredEnum(u"reason", [](const QString& raw) { return revisionReasonFromString(raw); });
    if (!reason)
        return std::unexpected(reason.error());
    // Two layers: the outer result tells whether reading failed, the inner optional whether the
    // member had a value. Only the outer one is tested here, and the inner one is passed on.
    auto ruleIDs = reader.optional<QStringList>(u"ruleIDs");
    if (!ruleIDs)
        return std::unexpected(ruleIDs.error());
    auto digest = reader.optional<QString>(u"contextualSnapshotDigest");
    if (!digest)
        return std::unexpected(digest.error());
    // Positional initialisation, so the order must match the declaration order of the struct. The
    // offset and the length have the same type, and swapping them would still compile.
    return LongSessionTranscriptRevisionEdit { *stage, *offset, *length, std::move(*source),
        std::move(*replacement), *reason, std::move(*ruleIDs), std::move(*digest) };
}

} // namespace velmora
