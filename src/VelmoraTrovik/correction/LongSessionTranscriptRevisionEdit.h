#pragma once

#include "VelmoraBase/json/JsonReadResult.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace velmora {

class JsonValue;

// One change a revision stage made to a segment's text, with the UTF-16 range
// of the intermediate text it refers to.
struct LongSessionTranscriptRevisionEdit {
    // The intermediate text the offsets refer to, in pipeline order.
    enum class InputStage {
        engineText,
        audioOverlapOutput,
        termBoundaryOutput,
        userCorrectionOutput,
        deterministicProjectionOutput,
        contextualCorrectionOutput,
    };

    enum class Reason {
        termBoundary,
        exactGlossaryPhoneticMatch,
        audioOverlap,
        userLearnedCorrection,
        contextualTermCorrection,
        conservativeDisfluencyCleanup,
    };

    InputStage inputStage = InputStage::engineText;
    qint64 sourceUTF16Offset = 0;
    qint64 sourceUTF16Length = 0;
    QString source {};
    QString replacement {};
    Reason reason = Reason::termBoundary;
    std::optional<QStringList> ruleIDs {};
    std::optional<QString> contextualSnapshotDigest {};

    bool operator==(const LongSessionTranscriptRevisionEdit&) const = default;

    // The eight members in declaration order; "ruleIDs" and
    // "contextualSnapshotDigest" only when present (an empty rule list is
    // kept as an empty array).
    JsonValue toJson() const;
    // The first six members are required; a stage or reason outside the
    // known raw values fails as an unknown value at its path.
    static JsonReadResult<LongSessionTranscriptRevisionEdit> fromJson(const JsonReader& reader);
};

// Raw values equal the case names.
QString toString(LongSessionTranscriptRevisionEdit::InputStage stage);
std::optional<LongSessionTranscriptRevisionEdit::InputStage> revisionInputStageFromString(QStringView raw);
QString toString(LongSessionTranscriptRevisionEdit::Reason reason);
std::optional<LongSessionTranscriptRevisionEdit::Reason> revisionReasonFromString(QStringView raw);

} // namespace velmora
