/*
 * Builds the frozen snapshot and runs text through the revision stages that use it.
 * projectBaseline applies glossary terms and learned corrections, and
 * applyingConservativeDisfluencyCleanup takes its result further by cleaning the text, thinning
 * pause marks and deriving edits from a diff of the two texts. The snapshot's frozen policy ID
 * chooses between two ways of combining terms and corrections, so both the policy strings and the
 * digests hashed from them depend on the constants here. Text is compared by grapheme cluster,
 * while edits are recorded in UTF-16 units.
 */
#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionPipeline.h"

#include "VelmoraBase/compare/Diff.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraTrovik/correction/ConservativeDisfluencyCleaner.h"
#include "VelmoraTrovik/llm/StructureOutputSanitizer.h"

#include <algorithm>
#include <vector>

namespace velmora {

namespace {

using Pipeline = LongSessionTranscriptRevisionPipeline;
using RevisionEdit = LongSessionTranscriptRevisionEdit;

// These strings become part of the policy IDs and so of the snapshot digests; changing one changes
// every digest built from it.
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
    // Policy P with terms a and b and a rule from x to y hashes the parts P, a, b, the correction
    // tag and x, U+0001, y, with U+0000 between the parts. The order of terms and rules therefore
    // counts.
    QStringList parts { policy };
    parts += terms;
    // The tag is added only with rules, so a snapshot without them hashes the policy and terms
    // alone.
    if (!rules.isEmpty()) {
        parts.append(QStringLiteral("user-learned-correction-v1"));
        for (const auto& rule : rules)
            parts.append(rule.source + QChar(u'\u0001') + rule.replacement);
    }
    return LongSessionStableSHA256::hexDigest(parts.join(QChar(u'\u0000')));
}

// Half-open ranges: offset 2 with length 3 and offset 4 with length 2 share unit 4, while offset 2
// with length 2 only touches the latter and shares nothing. The offsets must refer to the same
// text.
bool sharesAUnit(const RevisionEdit& a, const UserLearnedCorrectionReviser::Edit& b)
{
    return a.sourceUTF16Length > 0 && b.sourceUTF16Length > 0
        && a.sourceUTF16Offset < b.sourceUTF16Offset + b.sourceUTF16Length
        && b.sourceUTF16Offset < a.sourceUTF16Offset + a.sourceUTF16Length;
}

RevisionEdit termEdit(const DeterministicTranscriptReviser::Edit& edit, RevisionEdit::InputStage stage)
{
    // Every reason other than the phonetic match is recorded as a term boundary edit.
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

// One item per grapheme cluster, cut between neighbouring boundaries; n clusters have n + 1
// boundaries. Nothing is normalised, so joining the items gives the text back unchanged.
QStringList characters(const QString& text)
{
    QStringList items;
    const QList<qsizetype> boundaries = Graphemes::boundaries(text);
    items.reserve(boundaries.size() - 1);
    for (qsizetype i = 0; i + 1 < boundaries.size(); ++i)
        items.append(text.mid(boundaries[i], boundaries[i + 1] - boundaries[i]));
    return items;
}

// The whole cluster is compared, so a mark that carries a combining character is not taken for a
// pause.
bool isSoftPause(const QString& c)
{
    return c == u"\uFF0C" || c == u"\u3001" || c == u"\uFF1B";
}

bool isStrongPause(const QString& c)
{
    return c == u"\u3002" || c == u"\uFF01" || c == u"\uFF1F";
}

// A line break is not blank here, so a pause mark at the end of a line is never merged with one on
// the next line.
bool isBlank(const QString& c)
{
    return c == u" " || c == u"\t";
}

} // namespace

const QString& LongSessionTranscriptRevisionPipeline::policyID()
{
    static const QString id
        = joinedPolicy(kPipelineVersion, DeterministicTranscriptReviser::kGlossaryPolicyVersion);
    return id;
}

// Also the value projectBaseline compares with to pick the legacy order of steps.
const QString& LongSessionTranscriptRevisionPipeline::legacyPolicyID()
{
    static const QString id = joinedPolicy(QStringLiteral("long-session-deterministic-revision-v1"),
        DeterministicTranscriptReviser::kSeparatorPolicyVersion);
    return id;
}

LongSessionRevisionGlossarySnapshot::LongSessionRevisionGlossarySnapshot()
    : LongSessionRevisionGlossarySnapshot({}, {}, false)
{
}

LongSessionRevisionGlossarySnapshot::LongSessionRevisionGlossarySnapshot(const QStringList& givenTerms,
    const QList<UserLearnedCorrectionReviser::Rule>& correctionRules, bool legacy)
{
    const QString& termPolicy = legacy ? DeterministicTranscriptReviser::kSeparatorPolicyVersion
                                       : DeterministicTranscriptReviser::kGlossaryPolicyVersion;
    // The term snapshot comes first because the rest is built from the terms it keeps, not from
    // those given. The corrections likewise go through their own snapshot before the digests are
    // made, so the digests describe the rules in effect.
    termSnapshot = DeterministicTranscriptReviser::GlossarySnapshot(givenTerms, termPolicy);
    terms = termSnapshot.terms;
    overlapSnapshot = LongSessionLiveOverlapReviser::GlossarySnapshot(terms);
    correctionSnapshot = UserLearnedCorrectionReviser::Snapshot(correctionRules);
    frozenCorrectionRules = correctionSnapshot.rules;
    frozenPolicyID = legacy ? LongSessionTranscriptRevisionPipeline::legacyPolicyID()
                            : LongSessionTranscriptRevisionPipeline::policyID();
    // Combines the current pipeline version with the snapshot's own term policy. For a current
    // snapshot this equals the frozen policy ID, and both digests are the same; for a legacy one
    // the two IDs differ.
    publicationPolicyID = joinedPolicy(kPipelineVersion, termPolicy);
    digest = snapshotDigest(frozenPolicyID, terms, frozenCorrectionRules);
    publicationDigest = snapshotDigest(publicationPolicyID, terms, frozenCorrectionRules);
}

const LongSessionRevisionGlossarySnapshot& LongSessionRevisionGlossarySnapshot::empty()
{
    static const LongSessionRevisionGlossarySnapshot snapshot;
    return snapshot;
}

// Runs the term reviser in both policies. The legacy one chains the corrections after it, the
// current one gives both revisers the same input and merges their edits.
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
        // These offsets count in the term reviser's output, not in the input text, hence the fixed
        // stage label instead of the caller's.
        for (const auto& edit : corrected.edits)
            result.edits.append(correctionEdit(edit, RevisionEdit::InputStage::termBoundaryOutput));
        result.text = corrected.text;
        return result;
    }

    // Both revisers read the same input; where they disagree over a range
    // the user's own correction wins.
    const UserLearnedCorrectionReviser::Result corrected
        = UserLearnedCorrectionReviser::revise(text, glossary.correctionSnapshot);
    // A term edit that shares even one unit with a correction is dropped whole. A term edit on
    // units 3 to 7 goes when a correction covers units 6 to 9.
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
    // Indices are sorted rather than the edits, so the recorded list keeps its order: term edits
    // first, then corrections.
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i] = i;
    std::ranges::stable_sort(order, [&](qsizetype a, qsizetype b) {
        return result.edits[a].sourceUTF16Offset > result.edits[b].sourceUTF16Offset;
    });
    result.text = text;
    // With "abcdef", an edit of unit 4 to "Z" and one of unit 1 to "XY", the first gives "abcdZf"
    // and the second "aXYcdZf". The other way round, unit 4 would already have moved to 5.
    for (qsizetype index : order) {
        const RevisionEdit& edit = result.edits[index];
        result.text.replace(edit.sourceUTF16Offset, edit.sourceUTF16Length, edit.replacement);
    }
    return result;
}

LongSessionTranscriptRevisionPipeline::Result
LongSessionTranscriptRevisionPipeline::applyingConservativeDisfluencyCleanup(
    const Result& result, const GlossarySnapshot& glossary, bool enabled)
{
    if (!enabled || result.text.isEmpty())
        return result;
    // Corrections are protected by what they write, because the text arriving here already holds
    // the replacements, not the sources.
    QStringList protectedTerms;
    for (const auto& rule : glossary.frozenCorrectionRules)
        protectedTerms.append(rule.replacement);
    protectedTerms += glossary.terms;
    const QString cleaned
        = ConservativeDisfluencyCleaner::cleanWithReport(result.text, std::nullopt, protectedTerms).text;
    // Runs after the cleaner because removing a word between two pause marks can leave them side
    // by side.
    const QString normalized = normalizeRedundantPausePunctuation(cleaned);
    if (normalized == result.text)
        return result;
    const QList<RevisionEdit> edits
        = stageEdits(result.text, normalized, RevisionEdit::InputStage::contextualCorrectionOutput,
            RevisionEdit::Reason::conservativeDisfluencyCleanup);
    if (edits.isEmpty())
        return result;
    // The new edits refer to the text before the clean-up, the earlier ones to their own stages,
    // so the list cannot be replayed on one text. The source text stays that of the projection.
    return Result { normalized, result.edits + edits, result.sourceText };
}

// Diffs the two texts by grapheme cluster, pairs up the clusters both keep, and turns each stretch
// between two pairs into one edit. A removal and an insertion at the same place thus become a
// single replacement.
QList<LongSessionTranscriptRevisionEdit> LongSessionTranscriptRevisionPipeline::stageEdits(
    const QString& source, const QString& target, RevisionEdit::InputStage inputStage,
    RevisionEdit::Reason reason)
{
    const QStringList from = characters(source);
    const QStringList to = characters(target);
    const EditScript script = Diff::compute(from, to);

    std::vector<bool> removed(from.size(), false);
    std::vector<bool> inserted(to.size(), false);
    bool changed = false;
    for (const DiffRun& run : script) {
        if (run.kind == DiffRun::Kind::remove) {
            std::fill_n(removed.begin() + run.oldStart, run.oldCount, true);
            changed = true;
        } else if (run.kind == DiffRun::Kind::insert) {
            std::fill_n(inserted.begin() + run.newStart, run.newCount, true);
            changed = true;
        }
    }
    if (!changed)
        return {};

    QList<qsizetype> keptSource;
    QList<qsizetype> keptTarget;
    for (qsizetype i = 0; i < from.size(); ++i) {
        if (!removed[i])
            keptSource.append(i);
    }
    for (qsizetype i = 0; i < to.size(); ++i) {
        if (!inserted[i])
            keptTarget.append(i);
    }
    // The pairing below matches the i-th kept cluster of one text with the i-th of the other,
    // which needs equal counts.
    if (keptSource.size() != keptTarget.size())
        return {};

    // prefix[i] is the UTF-16 offset of cluster i, and the last entry the full length. Clusters of
    // 1, 2 and 1 units give 0, 1, 3, 4.
    QList<qsizetype> prefix(from.size() + 1, 0);
    for (qsizetype i = 0; i < from.size(); ++i)
        prefix[i + 1] = prefix[i] + from[i].size();

    QList<RevisionEdit> edits;
    // Takes half-open cluster ranges. An empty source range gives an insertion with length 0, an
    // empty target range a removal with an empty replacement.
    const auto gap = [&](qsizetype sourceFrom, qsizetype sourceTo, qsizetype targetFrom, qsizetype targetTo) {
        RevisionEdit edit;
        edit.inputStage = inputStage;
        edit.reason = reason;
        edit.sourceUTF16Offset = prefix[sourceFrom];
        edit.sourceUTF16Length = prefix[sourceTo] - prefix[sourceFrom];
        edit.source = source.mid(prefix[sourceFrom], edit.sourceUTF16Length);
        edit.replacement = to.mid(targetFrom, targetTo - targetFrom).join(QString());
        edits.append(edit);
    };
    qsizetype lastSource = -1;
    qsizetype lastTarget = -1;
    // From "abcd" to "axd" the kept pairs are a (0, 0) and d (3, 2). At d both sides have skipped
    // clusters, so one edit at offset 1 with length 2 replaces "bc" with "x".
    for (qsizetype i = 0; i < keptSource.size(); ++i) {
        const qsizetype s = keptSource[i];
        const qsizetype t = keptTarget[i];
        if (s != lastSource + 1 || t != lastTarget + 1)
            gap(lastSource + 1, s, lastTarget + 1, t);
        lastSource = s;
        lastTarget = t;
    }
    // Covers what follows the last kept pair. If nothing was kept, both indices are still -1 and
    // the whole text becomes one edit.
    if (lastSource + 1 < from.size() || lastTarget + 1 < to.size())
        gap(lastSource + 1, from.size(), lastTarget + 1, to.size());
    return edits;
}

QString LongSessionTranscriptRevisionPipeline::normalizeRedundantPausePunctuation(const QString& text)
{
    if (text.isEmpty())
        return text;
    const QStringList items = characters(text);
    // The mask has one flag per cluster, so it shares its indices with the items and the dropped
    // flags.
    StructureOutputSanitizer::Mask protectedMask(items.size(), false);
    StructureOutputSanitizer::markFencedCode(items, protectedMask);
    StructureOutputSanitizer::markInlineCode(items, protectedMask);
    StructureOutputSanitizer::markURLs(items, protectedMask);
    StructureOutputSanitizer::markQuotedSpans(items, protectedMask);

    std::vector<bool> dropped(items.size(), false);
    bool anyDropped = false;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (protectedMask[i] || !isSoftPause(items[i]))
            continue;
        // Looks past blanks for the first other cluster, which alone decides. Reaching a protected
        // cluster ends the search and keeps the mark.
        for (qsizetype j = i + 1; j < items.size() && !protectedMask[j]; ++j) {
            if (isBlank(items[j])) {
                if (j == items.size() - 1)
                    break;
                continue;
            }
            // Two different soft marks, as in "，、", both stay.
            if (items[j] == items[i] || isStrongPause(items[j])) {
                // The range stops before j, so the later mark survives. In "，，。" the first comma
                // goes because of the second, the second because of the full stop, and "。" is
                // left.
                std::fill(dropped.begin() + i, dropped.begin() + j, true);
                anyDropped = true;
            }
            break;
        }
    }
    if (!anyDropped)
        return text;
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!dropped[i])
            kept += items[i];
    }
    return kept;
}

} // namespace velmora
