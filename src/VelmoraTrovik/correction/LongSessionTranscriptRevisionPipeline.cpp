#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionPipeline.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"

#include <algorithm>

namespace velmora {

namespace {

using Pipeline = LongSessionTranscriptRevisionPipeline;
using RevisionEdit = LongSessionTranscriptRevisionEdit;

const QString kPipelineVersion = QStringLiteral("long-session-deterministic-revision-v2");
const QString kOverlapPolicy = QStringLiteral("live-adjacent-overlap-v1");

QString joinedPolicy(const QString& pipeline, const QString& termPolicy)
{
    return pipeline + u'|' + termPolicy + u'|' + kOverlapPolicy;
}

// Scores are left out: they only order rules, never change what is written.
QString snapshotDigest(
    const QString& policy, const QStringList& terms, const QList<UserLearnedCorrectionReviser::Rule>& rules)
{
    QStringList parts { policy };
    parts += terms;
    if (!rules.isEmpty()) {
        parts.append(QStringLiteral("user-learned-correction-v1"));
        for (const auto& rule : rules)
            parts.append(rule.source + QChar(u'\u0001') + rule.replacement);
    }
    return LongSessionStableSHA256::hexDigest(parts.join(QChar(u'\u0000')));
}

bool sharesAUnit(const RevisionEdit& a, const UserLearnedCorrectionReviser::Edit& b)
{
    return a.sourceUTF16Length > 0 && b.sourceUTF16Length > 0
        && a.sourceUTF16Offset < b.sourceUTF16Offset + b.sourceUTF16Length
        && b.sourceUTF16Offset < a.sourceUTF16Offset + a.sourceUTF16Length;
}

RevisionEdit termEdit(const DeterministicTranscriptReviser::Edit& edit, RevisionEdit::InputStage stage)
{
    const RevisionEdit::Reason reason
        = edit.reason == DeterministicTranscriptReviser::EditReason::exactGlossaryPhoneticMatch
        ? RevisionEdit::Reason::exactGlossaryPhoneticMatch
        : RevisionEdit::Reason::termBoundary;
    return RevisionEdit { stage, edit.sourceUTF16Offset, edit.sourceUTF16Length, edit.source,
        edit.replacement, reason, std::nullopt, std::nullopt };
}

RevisionEdit correctionEdit(const UserLearnedCorrectionReviser::Edit& edit, RevisionEdit::InputStage stage)
{
    return RevisionEdit { stage, edit.sourceUTF16Offset, edit.sourceUTF16Length, edit.source,
        edit.replacement, RevisionEdit::Reason::userLearnedCorrection, std::nullopt, std::nullopt };
}

} // namespace

const QString& LongSessionTranscriptRevisionPipeline::policyID()
{
    static const QString id
        = joinedPolicy(kPipelineVersion, DeterministicTranscriptReviser::kGlossaryPolicyVersion);
    return id;
}

const QString& LongSessionTranscriptRevisionPipeline::legacyPolicyID()
{
    static const QString id = joinedPolicy(QStringLiteral("long-session-deterministic-revision-v1"),
        DeterministicTranscriptReviser::kSeparatorPolicyVersion);
    return id;
}

LongSessionTranscriptRevisionPipeline::GlossarySnapshot::GlossarySnapshot() : GlossarySnapshot({}, {}, false)
{
}

LongSessionTranscriptRevisionPipeline::GlossarySnapshot::GlossarySnapshot(const QStringList& givenTerms,
    const QList<UserLearnedCorrectionReviser::Rule>& correctionRules, bool legacy)
{
    const QString& termPolicy = legacy ? DeterministicTranscriptReviser::kSeparatorPolicyVersion
                                       : DeterministicTranscriptReviser::kGlossaryPolicyVersion;
    termSnapshot = DeterministicTranscriptReviser::GlossarySnapshot(givenTerms, termPolicy);
    terms = termSnapshot.terms;
    correctionSnapshot = UserLearnedCorrectionReviser::Snapshot(correctionRules);
    frozenCorrectionRules = correctionSnapshot.rules;
    frozenPolicyID = legacy ? legacyPolicyID() : policyID();
    publicationPolicyID = joinedPolicy(kPipelineVersion, termPolicy);
    digest = snapshotDigest(frozenPolicyID, terms, frozenCorrectionRules);
    publicationDigest = snapshotDigest(publicationPolicyID, terms, frozenCorrectionRules);
}

LongSessionTranscriptRevisionPipeline::Result LongSessionTranscriptRevisionPipeline::projectBaseline(
    const QString& text, RevisionEdit::InputStage inputStage, const GlossarySnapshot& glossary)
{
    const DeterministicTranscriptReviser::Result terms
        = DeterministicTranscriptReviser::revise(text, glossary.termSnapshot);
    Result result { {}, {}, text };

    if (glossary.frozenPolicyID == legacyPolicyID()) {
        // The legacy policy corrects the term reviser's output.
        const UserLearnedCorrectionReviser::Result corrected
            = UserLearnedCorrectionReviser::revise(terms.text, glossary.correctionSnapshot);
        for (const auto& edit : terms.edits)
            result.edits.append(termEdit(edit, inputStage));
        for (const auto& edit : corrected.edits)
            result.edits.append(correctionEdit(edit, RevisionEdit::InputStage::termBoundaryOutput));
        result.text = corrected.text;
        return result;
    }

    // Both revisers read the same input; where they disagree over a range
    // the user's own correction wins.
    const UserLearnedCorrectionReviser::Result corrected
        = UserLearnedCorrectionReviser::revise(text, glossary.correctionSnapshot);
    for (const auto& edit : terms.edits) {
        const RevisionEdit converted = termEdit(edit, inputStage);
        const bool overlapped = std::ranges::any_of(corrected.edits,
            [&](const UserLearnedCorrectionReviser::Edit& c) { return sharesAUnit(converted, c); });
        if (!overlapped)
            result.edits.append(converted);
    }
    for (const auto& edit : corrected.edits)
        result.edits.append(correctionEdit(edit, inputStage));

    // Back to front, so the offsets still ahead stay valid.
    QList<qsizetype> order(result.edits.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i] = i;
    std::ranges::stable_sort(order, [&](qsizetype a, qsizetype b) {
        return result.edits[a].sourceUTF16Offset > result.edits[b].sourceUTF16Offset;
    });
    result.text = text;
    for (qsizetype index : order) {
        const RevisionEdit& edit = result.edits[index];
        result.text.replace(edit.sourceUTF16Offset, edit.sourceUTF16Length, edit.replacement);
    }
    return result;
}

} // namespace velmora
