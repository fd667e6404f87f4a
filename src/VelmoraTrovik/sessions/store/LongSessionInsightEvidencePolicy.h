#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmora {

// The evidence rule a card was produced under, and is checked again by:
// - localExtractiveV9: one verbatim quote from which point and detail were
//   drawn; the rule of cards stored without a policy;
// - localDirectV10: local direct rolling generation;
// - cloudSourcePointDetailV1: cloud rolling generation, anchored on the
//   candidate the model cites;
// - postMeetingSourceUnitsV1: cards of the post-meeting analysis;
// - userAuthoredRecordV1: cards read back from a record document, which the
//   user may have written; they carry no transcript anchors.
enum class LongSessionInsightEvidencePolicy {
    localExtractiveV9,
    localDirectV10,
    cloudSourcePointDetailV1,
    postMeetingSourceUnitsV1,
    userAuthoredRecordV1,
};

inline constexpr std::array<LongSessionInsightEvidencePolicy, 5> kKnownLongSessionInsightEvidencePolicies {
    LongSessionInsightEvidencePolicy::localExtractiveV9, LongSessionInsightEvidencePolicy::localDirectV10,
    LongSessionInsightEvidencePolicy::cloudSourcePointDetailV1,
    LongSessionInsightEvidencePolicy::postMeetingSourceUnitsV1,
    LongSessionInsightEvidencePolicy::userAuthoredRecordV1
};

// Raw values equal to the case names.
inline QString toString(LongSessionInsightEvidencePolicy policy)
{
    switch (policy) {
    case LongSessionInsightEvidencePolicy::localExtractiveV9:
        return QStringLiteral("localExtractiveV9");
    case LongSessionInsightEvidencePolicy::localDirectV10:
        return QStringLiteral("localDirectV10");
    case LongSessionInsightEvidencePolicy::cloudSourcePointDetailV1:
        return QStringLiteral("cloudSourcePointDetailV1");
    case LongSessionInsightEvidencePolicy::postMeetingSourceUnitsV1:
        return QStringLiteral("postMeetingSourceUnitsV1");
    case LongSessionInsightEvidencePolicy::userAuthoredRecordV1:
        break;
    }
    return QStringLiteral("userAuthoredRecordV1");
}

inline std::optional<LongSessionInsightEvidencePolicy> longSessionInsightEvidencePolicyFromString(
    const QString& raw)
{
    for (LongSessionInsightEvidencePolicy policy : kKnownLongSessionInsightEvidencePolicies) {
        if (toString(policy) == raw)
            return policy;
    }
    return std::nullopt;
}

} // namespace velmora
