/*
 * Turns folder keywords and learned corrections into one frozen snapshot. `resolve` decides which
 * folders count, cleans each enabled keyword and gives it comparison keys, then merges keywords
 * and rules separately, with the active folder taking precedence in both. The merged lists go into
 * a glossary projection, from which the snapshot's terms, rules and digest are taken. Sets and
 * maps ordered by code point keep the result independent of the order in which folders or entries
 * arrive.
 */
#include "VelmoraTrovik/dictation/ShortDictationCorrectionSnapshotResolver.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"
#include "VelmoraTrovik/correction/DeterministicTranscriptReviser.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include <QSet>

#include <algorithm>
#include <set>

namespace velmora {

namespace {

using Resolver = ShortDictationCorrectionSnapshotResolver;
using Rule = UserLearnedCorrectionReviser::Rule;
using FolderSet = std::set<QString, CodePointOrder>;

constexpr qsizetype kMaximumTermCharacters = 120;

struct TermCandidate {
    QString folder;
    QString term;
    QSet<QString> keys;
};

std::optional<QString> sanitizedTerm(const QString& text)
{
    // The pieces are rejoined with single spaces before the checks, so a white-space control
    // character that was split at does not get the term refused.
    const QString term = Normalization::nfc(TextTrimming::splitAtWhiteSpace(text).join(u' '));
    // A term of 120 graphemes passes; one of 121 is refused whole, not cut short.
    if (term.isEmpty() || Graphemes::count(term) > kMaximumTermCharacters)
        return std::nullopt;
    if (UnicodeProperties::containsScalar(term,
            [](char32_t c) { return UnicodeProperties::isControl(c) || UnicodeProperties::isFormat(c); }))
        return std::nullopt;
    return term;
}

// Two keywords sharing any key name the same thing: the same letters in
// another case or width, the same letters with other separators, or the
// same sound.
QSet<QString> conflictKeys(const QString& term)
{
    // Each term gets at least this key. The prefixes keep a folded spelling from matching a core
    // or a sound signature that has the same text.
    QSet<QString> keys { QStringLiteral("identity:")
        + TextFolding::folded(term, FoldOption::lowercase | FoldOption::width | FoldOption::composed) };
    const std::optional<QString> glossaryTerm = DeterministicTranscriptReviser::sanitizeTerm(term);
    if (!glossaryTerm)
        return keys;
    const auto core = DeterministicTranscriptReviser::foldedCore(*glossaryTerm);
    if (core && core->characterCount >= 2)
        keys.insert(QStringLiteral("format:") + core->text);
    if (const auto descriptor = DeterministicTranscriptReviser::phoneticDescriptor(*glossaryTerm))
        keys.insert(QStringLiteral("phonetic:") + descriptor->signature);
    return keys;
}

QHash<QString, QSet<QString>> targetsByKey(const QList<TermCandidate>& candidates)
{
    // The values are sets of distinct spellings, so one term from three folders counts once and a
    // size above one means real disagreement.
    QHash<QString, QSet<QString>> targets;
    for (const TermCandidate& candidate : candidates) {
        for (const QString& key : candidate.keys)
            targets[key].insert(candidate.term);
    }
    return targets;
}

// Say the active folder has "Lumen" and two others have "LUMEN" and "Lumen", which share an
// identity key. The first pass drops "LUMEN"; the second then sees one spelling and keeps "Lumen".
// With no active folder the first pass drops nothing, the key maps to two spellings, and both are
// lost.
QStringList mergeTerms(const QList<TermCandidate>& candidates, const std::optional<QString>& activeFolder)
{
    QList<TermCandidate> active;
    if (activeFolder) {
        for (const TermCandidate& candidate : candidates) {
            if (candidate.folder == *activeFolder)
                active.append(candidate);
        }
    }
    // The active folder's spelling wins; two active spellings of one key
    // exclude every keyword carrying that key.
    const QHash<QString, QSet<QString>> activeTargets = targetsByKey(active);
    QList<TermCandidate> accepted;
    for (const TermCandidate& candidate : candidates) {
        const bool conflicts = std::ranges::any_of(candidate.keys, [&](const QString& key) {
            const auto found = activeTargets.constFind(key);
            return found != activeTargets.cend() && (found->size() > 1 || !found->contains(candidate.term));
        });
        if (!conflicts)
            accepted.append(candidate);
    }
    // Among the rest, folders that disagree cancel each other.
    const QHash<QString, QSet<QString>> acceptedTargets = targetsByKey(accepted);
    std::set<QString, CodePointOrder> kept;
    for (const TermCandidate& candidate : std::as_const(accepted)) {
        const bool ambiguous = std::ranges::any_of(
            candidate.keys, [&](const QString& key) { return acceptedTargets.value(key).size() > 1; });
        if (!ambiguous)
            kept.insert(candidate.term);
    }
    return QStringList(kept.cbegin(), kept.cend());
}

qint64 ruleScore(const LearnedCorrectionStore::Entry& entry)
{
    // The store's score, which saturates instead of overflowing on huge counts.
    return LearnedCorrectionStore::score(entry);
}

QList<Rule> mergeRules(const QList<LearnedCorrectionStore::Entry>& entries, const FolderSet& actualFolders,
    const std::optional<QString>& activeFolder)
{
    std::map<QString, QList<LearnedCorrectionStore::Entry>, CodePointOrder> groups;
    for (const auto& entry : entries) {
        // The store's own confirmation threshold: 9 for one character, 5 for two, 3 otherwise.
        const bool eligible = actualFolders.contains(entry.folderName) && !entry.source.isEmpty()
            && !entry.replacement.isEmpty() && entry.count >= 3 && ruleScore(entry) > 8;
        if (eligible)
            groups[entry.source].append(entry);
    }
    QList<Rule> rules;
    for (const auto& [source, group] : groups) {
        QList<LearnedCorrectionStore::Entry> pool;
        if (activeFolder) {
            for (const auto& entry : group) {
                if (entry.folderName == *activeFolder)
                    pool.append(entry);
            }
        }
        // The other folders are heard only when the active one has no eligible entry for this
        // source. If it does, its entry wins even against a higher score elsewhere, and two
        // different replacements inside it give no rule at all, without falling back to the group.
        if (pool.isEmpty())
            pool = group;
        QSet<QString> replacements;
        qint64 score = 0;
        for (const auto& entry : std::as_const(pool)) {
            replacements.insert(entry.replacement);
            // The highest score is kept, not the sum: agreeing entries scoring 12 and 20 give a
            // rule with 20.
            score = std::max(score, ruleScore(entry));
        }
        if (replacements.size() == 1)
            rules.append(Rule { source, pool.first().replacement, score });
    }
    return rules;
}

} // namespace

Resolver::Snapshot Resolver::resolve(const QStringList& folderNames,
    const std::map<QString, LongSessionFolderProfile>& profiles,
    const QList<LearnedCorrectionStore::Entry>& entries, const std::optional<QString>& activeFolder,
    bool autoCorrectionEnabled, const std::optional<QString>& recognitionLanguageHint)
{
    // Names the archive would change or refuse are not real folders; the
    // empty name stands for sessions filed in no folder.
    FolderSet actualFolders { QString() };
    for (const QString& name : folderNames) {
        if (name.isEmpty() || LongSessionRecordArchive::normalizedConfiguredFolderName(name) == name)
            actualFolders.insert(name);
    }
    // An active folder that is not a real one is treated as none, so all folders then weigh the
    // same. An active empty string is different: it takes precedence just as a named folder does.
    const std::optional<QString> active
        = activeFolder && actualFolders.contains(*activeFolder) ? activeFolder : std::nullopt;

    QList<TermCandidate> candidates;
    // Starting from the real folders means that a profile left over for an unlisted folder adds no
    // keywords.
    for (const QString& folder : actualFolders) {
        const auto profile = profiles.find(folder);
        if (profile == profiles.end())
            continue;
        for (const LongSessionFolderProfile::Keyword& keyword : profile->second.keywords) {
            if (!keyword.isEnabled)
                continue;
            if (const std::optional<QString> term = sanitizedTerm(keyword.text))
                candidates.append(TermCandidate { folder, *term, conflictKeys(*term) });
        }
    }

    const QStringList terms = mergeTerms(candidates, active);
    const QList<Rule> rules
        = autoCorrectionEnabled ? mergeRules(entries, actualFolders, active) : QList<Rule>();
    Snapshot snapshot;
    snapshot.projection = LongSessionTranscriptRevisionPipeline::GlossarySnapshot(terms, rules, false);
    snapshot.terms = snapshot.projection.terms;
    snapshot.correctionRules = snapshot.projection.frozenCorrectionRules;
    snapshot.recognitionLanguageHint = recognitionLanguageHint;
    // The policy version is part of the hash, so changing it changes the digest even when terms
    // and rules stay the same; the null character marks where it ends. Equal digests do not make
    // two snapshots equal, as their language hints may differ.
    snapshot.digest
        = LongSessionStableSHA256::hexDigest(kPolicyVersion + QChar(u'\u0000') + snapshot.projection.digest);
    return snapshot;
}

// The snapshot's terms are walked first, so their spelling beats one in `extra`: with the term
// "Café", an extra "CAFE" is left out. Folding here also drops diacritics, which the identity key
// used for merging does not.
QStringList Resolver::Snapshot::integrityGlossary(const QStringList& extra) const
{
    QStringList glossary;
    QSet<QString> seen;
    const FoldOptions fold
        = FoldOption::lowercase | FoldOption::diacritics | FoldOption::width | FoldOption::composed;
    for (const QStringList* list : { &terms, &extra }) {
        for (const QString& term : *list) {
            if (seen.contains(TextFolding::folded(term, fold)))
                continue;
            seen.insert(TextFolding::folded(term, fold));
            glossary.append(term);
        }
    }
    return glossary;
}

ConservativeDisfluencyCleaner::Result Resolver::Snapshot::cleanDisfluencies(
    const QString& text, const QStringList& recognitionPhrases) const
{
    QStringList protectedTerms = integrityGlossary(recognitionPhrases);
    // Replacements are added without a duplicate check, so one may repeat a glossary term. With
    // auto-correction off there are no rules, and the glossary alone is protected.
    for (const Rule& rule : correctionRules)
        protectedTerms.append(rule.replacement);
    return ConservativeDisfluencyCleaner::cleanWithReport(text, recognitionLanguageHint, protectedTerms);
}

} // namespace velmora
