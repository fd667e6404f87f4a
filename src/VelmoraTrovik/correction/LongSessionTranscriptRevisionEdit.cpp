#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionEdit.h"

#include <array>

namespace velmora {

namespace {

using Edit = LongSessionTranscriptRevisionEdit;

constexpr std::array kStages { Edit::InputStage::engineText, Edit::InputStage::audioOverlapOutput,
    Edit::InputStage::termBoundaryOutput, Edit::InputStage::userCorrectionOutput,
    Edit::InputStage::deterministicProjectionOutput, Edit::InputStage::contextualCorrectionOutput };

constexpr std::array kReasons { Edit::Reason::termBoundary, Edit::Reason::exactGlossaryPhoneticMatch,
    Edit::Reason::audioOverlap, Edit::Reason::userLearnedCorrection, Edit::Reason::contextualTermCorrection,
    Edit::Reason::conservativeDisfluencyCleanup };

} // namespace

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

std::optional<LongSessionTranscriptRevisionEdit::Reason> revisionReasonFromString(QStringView raw)
{
    for (Edit::Reason reason : kReasons) {
        if (toString(reason) == raw)
            return reason;
    }
    return std::nullopt;
}

} // namespace velmora
