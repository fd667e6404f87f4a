/*
 * Turns a glossary configuration into a snapshot and uses that snapshot to revise a text. Building
 * it canonicalises the configuration, derives a digest and folds terms and aliases in advance, so
 * that a revision folds little besides its text. A revision collects protected ranges, then
 * candidates from the phonetic index and the aliases, judges each against the rules of its target,
 * and drops the eligible ones that overlap. Ranges are UTF-16 offsets into the original text
 * throughout, which is why the replacements come last.
 */
#include "VelmoraTrovik/correction/ContextualASRCorrectionSnapshot.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/RegularExpression.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QJsonDocument>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

namespace velmora {

namespace {

using Correction = ContextualASRCorrection;
using Range = Correction::TextRange;

// Counted in characters, not UTF-16 units. A hard boundary can cut the window shorter, and a rule
// context longer than the folded window cannot match.
constexpr qsizetype contextReach = 160;
constexpr qsizetype exclusionReach = 80;

// A protection pattern, with what a text must hold for it to match at all:
// most dictations have no link, code, quote or number, and the check is far
// cheaper than the search.
struct ProtectionPattern {
    RegularExpression expression;
    // Must return true for every text the expression could match: a wrong true costs one search, a
    // wrong false leaves the span unprotected.
    bool (*mayMatch)(QStringView text);
};

bool holdsAnyOf(QStringView text, QStringView units)
{
    return std::any_of(text.begin(), text.end(), [&](QChar c) { return units.contains(c); });
}

// Compiled once, on the first call, and shared by all later revisions.
const QList<ProtectionPattern>& protectionPatterns()
{
    static const QList<ProtectionPattern> patterns = [] {
        // An apostrophe between letters neither opens nor closes a single quote, so 'don't stop'
        // is protected as one span. The last two expressions take words that hold a digit, such as
        // v2.1, and words joined by a mark, such as foo_bar.
        const std::pair<QStringView, bool (*)(QStringView)> sources[] = {
            // The scheme and the e-mail name are anchored on the left so a long
            // run of letters is tried once, not once per position.
            { uR"((?i)(?:(?<![a-z0-9+.-])[a-z][a-z0-9+.-]*://|www\.)[^\s<>\"，。]+)",
                [](QStringView text) {
                    return text.contains(u"://") || text.contains(u"www.", Qt::CaseInsensitive);
                } },
            { uR"((?<![\p{L}\p{N}._%+-])[\p{L}\p{N}._%+-]+@[\p{L}\p{N}.-]+\.[A-Za-z]{2,})",
                [](QStringView text) { return text.contains(u'@'); } },
            { uR"(```[\s\S]*?(?:```|$)|`[^`\n]*(?:`|$))", [](QStringView text) { return text.contains(u'`'); } },
            { uR"(\"[^\"\n]*(?:\"|$)|“[^”\n]*(?:”|$)|「[^」\n]*(?:」|$)|『[^』\n]*(?:』|$))",
                [](QStringView text) { return holdsAnyOf(text, u"\"“「『"); } },
            { uR"((?<![\p{L}\p{N}])'(?:[^'\n]|(?<=[\p{L}\p{N}])'(?=[\p{L}\p{N}]))*(?:'|$)|‘(?:[^’\n]|(?<=[\p{L}\p{N}])’(?=[\p{L}\p{N}]))*(?:’|$))",
                [](QStringView text) { return holdsAnyOf(text, u"'‘"); } },
            { uR"((?<![\p{L}\p{N}])[\p{L}\p{N}]*\p{N}[\p{L}\p{N}_./-]*(?![\p{L}\p{N}]))",
                [](QStringView text) { return UnicodeProperties::containsScalar(text, UnicodeProperties::isNumber); } },
            { uR"((?<![\p{L}\p{N}_])[\p{L}\p{N}]+(?:[-_/.][\p{L}\p{N}]+)+(?![\p{L}\p{N}_]))",
                [](QStringView text) { return holdsAnyOf(text, u"-_/."); } },
        };
        QList<ProtectionPattern> compiled;
        for (const auto& [source, mayMatch] : sources)
            if (auto pattern = RegularExpression::compile(source))
                compiled.append(ProtectionPattern { std::move(*pattern), mayMatch });
        return compiled;
    }();
    return patterns;
}

// Atomic because revisions may run on several threads at once. It counts every failed match for
// the life of the process and is read only for the log line.
std::atomic<qint64> protectionTimeouts { 0 };

// Letters outside ASCII do not count, so a term in Han characters is found inside running text
// without a word break beside it.
bool isASCIIWord(QStringView character)
{
    return std::any_of(character.begin(), character.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
    });
}

bool containsHardBoundary(QStringView character)
{
    return UnicodeProperties::containsScalar(character, Correction::isHardBoundary);
}

// The text's characters as UTF-16 boundaries, with the helpers the windows need.
struct Characters {
    // A view: the text handed to the constructor must outlive this object.
    QStringView text;
    // Ascending offsets, one more than there are characters. An e with a combining accent followed
    // by x gives 0, 2, 3: two characters, and offset 1 is no boundary.
    QList<qsizetype> bounds;

    explicit Characters(QStringView t) : text(t), bounds(Graphemes::boundaries(t)) { }
    qsizetype count() const { return bounds.size() - 1; }
    QStringView at(qsizetype i) const { return text.mid(bounds[i], bounds[i + 1] - bounds[i]); }
    // The character index of a boundary offset, or -1.
    qsizetype indexOf(qsizetype offset) const
    {
        // For the offsets 0, 2, 3, offset 2 gives index 1, while offset 1 gives -1 because it
        // would cut a character.
        const auto it = std::lower_bound(bounds.begin(), bounds.end(), offset);
        return it != bounds.end() && *it == offset ? qsizetype(it - bounds.begin()) : -1;
    }
    QStringView slice(qsizetype from, qsizetype to) const
    {
        return text.mid(bounds[from], bounds[to] - bounds[from]);
    }
    // The clause around a candidate, but never more than `reach` characters
    // away: the windows are bounded, so the walk is too.
    qsizetype clauseStart(qsizetype start, qsizetype reach) const
    {
        // With start 200 and reach 160 the walk stops at character 40 at the latest. The boundary
        // character itself stays outside the clause.
        const qsizetype limit = std::max<qsizetype>(0, start - reach);
        while (start > limit && !containsHardBoundary(at(start - 1)))
            --start;
        return start;
    }
    qsizetype clauseEnd(qsizetype end, qsizetype reach) const
    {
        const qsizetype limit = std::min(count(), end + reach);
        while (end < limit && !containsHardBoundary(at(end)))
            ++end;
        return end;
    }
};

// Terms, aliases and the searched text must all be folded with these same options, or a phrase
// that occurs would not be found.
constexpr FoldOptions literalFolding = FoldOption::lowercase | FoldOption::composed;

// Occurrences of `phrase` in the folded text that do not cut an ASCII word.
// The haystack is folded once per revision: every term and alias searches it.
QList<Range> literalRanges(
    QStringView phrase, QStringView foldedPhrase, QStringView text, const TextFolding::Haystack& haystack)
{
    // Also keeps the calls for the first and last unit below from meeting an empty phrase.
    if (phrase.isEmpty() || text.isEmpty())
        return {};
    // The first and last characters; a phrase of standalone units needs no
    // break iterator for them.
    QStringView first = phrase.first(1);
    QStringView last = phrase.last(1);
    // Otherwise one unit may be only part of a character, and the word check needs the whole one.
    if (!std::all_of(
            phrase.begin(), phrase.end(), [](QChar c) { return Graphemes::isStandaloneUnit(c.unicode()); })) {
        const QList<TextRange> phraseCharacters = Graphemes::clusters(phrase);
        first = phrase.mid(phraseCharacters.front().location, phraseCharacters.front().length);
        last = phrase.mid(phraseCharacters.back().location, phraseCharacters.back().length);
    }
    // A side is checked only if the phrase itself has a word character there. "cat" in "concat
    // cat" is refused at 3, after the n, and accepted at 7; "C++" is checked on its left only.
    const bool checkLeft = isASCIIWord(first);
    const bool checkRight = isASCIIWord(last);
    const QList<qsizetype>& bounds = haystack.boundaries;
    QList<Range> accepted;
    for (const TextRange& found : TextFolding::findAllFolded(haystack, foldedPhrase)) {
        // Matches start and end on character boundaries, so the neighbours
        // are the characters either side of those boundaries.
        if (checkLeft && found.location > 0) {
            // The lower bound is the entry for the match's own start. The entry before it opens
            // the neighbouring character, and it exists because the location is above 0.
            const qsizetype before = *(std::lower_bound(bounds.begin(), bounds.end(), found.location) - 1);
            if (isASCIIWord(text.mid(before, found.location - before)))
                continue;
        }
        if (checkRight && found.end() < text.size()) {
            // The entry after the match's end closes the next character; it exists because the
            // match ends before the text does.
            const qsizetype after = *(std::lower_bound(bounds.begin(), bounds.end(), found.end()) + 1);
            if (isASCIIWord(text.mid(found.end(), after - found.end())))
                continue;
        }
        accepted.append(Range { found.location, found.length });
    }
    return accepted;
}

// For a single search, such as an exclusion in its window. Where many phrases search one text,
// folding the haystack each time would be wasted work.
QList<Range> literalRanges(QStringView phrase, QStringView text)
{
    return literalRanges(
        phrase, TextFolding::folded(phrase, literalFolding), text, TextFolding::haystack(text, literalFolding));
}

// Each context that is given must touch the candidate within its clause; an empty one sets no
// condition. Folding trims the window, so spaces between context and candidate do not matter: for
// "fox" in "the Red  fox" the left window is "the red", which ends with "red".
bool contextMatches(const Correction::Rule& rule, const Range& range, const Characters& characters)
{
    // A range that cuts a character has no index and matches no rule.
    const qsizetype start = characters.indexOf(range.location);
    const qsizetype end = characters.indexOf(range.location + range.length);
    if (start < 0 || end < 0)
        return false;
    if (!rule.leftContext.isEmpty()) {
        const QString window
            = Correction::fold(characters.slice(characters.clauseStart(start, contextReach), start));
        const QString context = Correction::fold(rule.leftContext);
        if (!window.endsWith(context))
            return false;
        // The context must not begin inside a longer ASCII word: "art" ends the window "start",
        // but the t before it refuses the match. If the window equals the context there is no
        // neighbour to look at.
        const QList<TextRange> contextCharacters = Graphemes::clusters(context);
        if (window.size() > context.size()
            && isASCIIWord(QStringView(context).mid(
                contextCharacters.front().location, contextCharacters.front().length))) {
            const TextRange before
                = Graphemes::clusters(QStringView(window).first(window.size() - context.size())).back();
            if (isASCIIWord(QStringView(window).mid(before.location, before.length)))
                return false;
        }
    }
    if (!rule.rightContext.isEmpty()) {
        // The mirror of the left side: the window starts at the candidate's end, so the context
        // must be its prefix, and the character after that prefix is the one checked.
        const QString window
            = Correction::fold(characters.slice(end, characters.clauseEnd(end, contextReach)));
        const QString context = Correction::fold(rule.rightContext);
        if (!window.startsWith(context))
            return false;
        const QList<TextRange> contextCharacters = Graphemes::clusters(context);
        if (window.size() > context.size()
            && isASCIIWord(QStringView(context).mid(
                contextCharacters.back().location, contextCharacters.back().length))) {
            const TextRange after = Graphemes::clusters(QStringView(window).mid(context.size())).front();
            if (isASCIIWord(QStringView(window).mid(context.size() + after.location, after.length)))
                return false;
        }
    }
    return true;
}

// The window holds the candidate as well as both sides, so an excluded phrase may include the
// candidate or span it. Folding gives it the form the folded exclusions are compared in.
QString localSentence(const Range& range, const Characters& characters)
{
    const qsizetype start = characters.indexOf(range.location);
    const qsizetype end = characters.indexOf(range.location + range.length);
    if (start < 0 || end < 0)
        return {};
    return Correction::fold(characters.slice(
        characters.clauseStart(start, exclusionReach), characters.clauseEnd(end, exclusionReach)));
}

// One proposal: a span and what would replace it. The method is not part of the key, so a phonetic
// and an alias hit for the same replacement merge, while two targets for one span stay apart. The
// order by location first is what the overlap sweep relies on.
struct CandidateKey {
    qint64 location;
    qint64 length;
    QString target;

    bool operator<(const CandidateKey& other) const
    {
        if (location != other.location)
            return location < other.location;
        if (length != other.length)
            return length < other.length;
        return CodePointOrder::compare(target, other.target) < 0;
    }
};

struct Candidate {
    Range range;
    QString source;
    QString target;
    QString method;
    // Set by the phonetic search only; a candidate found by alias alone has none.
    std::optional<int> distance;
};

// A refusal returns the text unchanged with no edits or decisions, so a caller can use the
// result's text whatever the status.
Correction::Result stopped(const QString& text, const QString& digest, const char* status)
{
    return Correction::Result { text, text, digest, QString::fromLatin1(status), {}, {} };
}

} // namespace

// These bytes go into the digest, so a change in their form changes every digest and sessions
// stored with the old one no longer match. A term "a/b" is written as "a\/b".
QByteArray ContextualASRCorrection::Snapshot::canonicalJson(const Configuration& configuration)
{
    // QJsonObject keeps its keys sorted; a solidus only ever occurs inside strings.
    return QJsonDocument(configuration.toJson()).toJson(QJsonDocument::Compact).replace("/", "\\/");
}

// Works from the canonical form only, so configurations that differ just in what canonicalisation
// evens out get the same digest.
std::expected<ContextualASRCorrection::Snapshot, ContextualASRCorrection::ConfigurationError>
ContextualASRCorrection::Snapshot::make(
    const Configuration& configuration, const ASRPronunciationLexicon& lexicon)
{
    auto canonical = canonicalConfiguration(configuration);
    if (!canonical)
        return std::unexpected(canonical.error());
    if (!lexicon.isValid())
        return std::unexpected(
            ConfigurationError { QStringLiteral("Invalid or oversized pronunciation dictionary") });
    // Rules of one term keep their canonical order within the list.
    QHash<QString, QList<Rule>> rulesByTerm;
    for (const Rule& rule : std::as_const(canonical->rules))
        rulesByTerm[rule.term].append(rule);
    // The null characters keep the parts apart, so that no shift of text between two of them can
    // give the same input. A new policy version or lexicon changes the digest even if the glossary
    // stays as it was.
    const QString joined = policyVersion.toString() + QChar(0) + lexicon.digest() + QChar(0)
        + QString::fromUtf8(canonicalJson(*canonical));
    ASRPhoneticCandidateIndex index(canonical->terms, lexicon);
    // Parallel to the canonical terms: a revision reads both lists with one index, so neither may
    // be reordered or filtered alone.
    QStringList literalTerms;
    for (const Term& term : std::as_const(canonical->terms))
        literalTerms.append(TextFolding::folded(term.text, literalFolding));
    // Indexed by rule, then by alias, in step with the canonical rules.
    QList<QStringList> literalAliases;
    for (const Rule& rule : std::as_const(canonical->rules)) {
        QStringList aliases;
        for (const QString& alias : rule.aliases)
            aliases.append(TextFolding::folded(alias, literalFolding));
        literalAliases.append(aliases);
    }
    // The canonical configuration is moved away here, so everything derived from it must be
    // finished before this statement.
    return Snapshot { std::move(*canonical), LongSessionStableSHA256::hexDigest(joined), std::move(index),
        std::move(rulesByTerm), std::move(literalTerms), std::move(literalAliases) };
}

ContextualASRCorrection::Result ContextualASRCorrection::revise(const QString& text, const Snapshot& snapshot,
    const QString& scope, const QList<TextRange>& protectedRanges)
{
    const QString& digest = snapshot.digest;
    if (scope != snapshot.configuration.scope)
        return stopped(text, digest, "scopeMismatch");
    // Measured in UTF-16 units: 20000 are accepted, 20001 refused.
    if (text.size() > maximumInputUTF16Length)
        return stopped(text, digest, "inputTooLong");
    const Characters characters(text);
    // Both ends must lie on character boundaries inside the text. One bad range refuses the whole
    // pass, since dropping it would leave text open that the caller wanted kept.
    for (const TextRange& range : protectedRanges) {
        if (range.location < 0 || range.length < 0 || range.location + range.length > text.size()
            || characters.indexOf(range.location) < 0
            || characters.indexOf(range.location + range.length) < 0)
            return stopped(text, digest, "invalidProtectedRange");
    }

    QList<Range> protectedList = protectedRanges;
    for (const ProtectionPattern& pattern : protectionPatterns()) {
        if (!pattern.mayMatch(text))
            continue;
        const auto found = pattern.expression.matches(text);
        if (!found) {
            // A runaway pattern must not let a correction through: guard everything.
            const qint64 count = ++protectionTimeouts;
            TROVLOG_WARNING(Trovlog::general(),
                "ContextualASRCorrection: protection pattern failed (%lld so far)",
                static_cast<long long>(count));
            // Covers every candidate, so the pass still ends as "evaluated", with its decisions
            // marked protected and no edits.
            protectedList.append(Range { 0, text.size() });
            continue;
        }
        for (const RegexMatch& match : *found)
            protectedList.append(Range { match.range().location, match.range().length });
    }
    // Taken from the original text, which stays untouched until the replacements, so its offsets
    // hold for the whole pass.
    const TextFolding::Haystack haystack = TextFolding::haystack(text, literalFolding);
    const QList<Term>& terms = snapshot.configuration.terms;
    // A term that already stands in the text is protected, so no candidate can replace it or a
    // part of it.
    for (qsizetype t = 0; t < terms.size(); ++t)
        protectedList.append(literalRanges(terms[t].text, snapshot.literalTerms[t], text, haystack));

    const ASRPhoneticCandidateIndex::SearchResult search = snapshot.phoneticIndex.search(text);
    if (search.didExceedLimit)
        return stopped(text, digest, "candidateLimit");
    // Sorted by key, so decisions come out in the same order whichever search found them.
    std::map<CandidateKey, Candidate> table;
    // Kept apart from the table, because an alias hit overwrites the method there and the rules
    // must still know that the phonetic search proposed the same key.
    std::set<CandidateKey> phoneticKeys;
    for (const ASRPhoneticCandidateIndex::Candidate& found : search.candidates) {
        const CandidateKey key { found.range.location, found.range.length, found.target };
        phoneticKeys.insert(key);
        table[key] = Candidate { found.range, found.source, found.target, QStringLiteral("phonetic"),
            found.distance };
        // Counts distinct keys: the 5001st stops the pass, while a repeated key adds nothing.
        if (qint64(table.size()) > maximumCandidates)
            return stopped(text, digest, "candidateLimit");
    }
    const QList<Rule>& rules = snapshot.configuration.rules;
    for (qsizetype r = 0; r < rules.size(); ++r) {
        const Rule& rule = rules[r];
        // Folded only once an alias occurs: most rules find nothing.
        std::optional<QString> foldedTerm;
        for (qsizetype a = 0; a < rule.aliases.size(); ++a) {
            const QString& alias = rule.aliases[a];
            for (const Range& range : literalRanges(alias, snapshot.literalAliases[r][a], text, haystack)) {
                const QString source = text.mid(range.location, range.length);
                if (!foldedTerm)
                    foldedTerm = fold(rule.term);
                // The source differs from the term at most in case, white space or apostrophe
                // form, so there is no misrecognition to correct.
                if (fold(source) == *foldedTerm)
                    continue;
                const CandidateKey key { range.location, range.length, rule.term };
                // If the phonetic search found the same span and target, the entry becomes an
                // alias candidate but keeps its phonetic distance.
                const auto existing = table.find(key);
                const std::optional<int> distance
                    = existing != table.end() ? existing->second.distance : std::nullopt;
                table[key] = Candidate { range, source, rule.term, QStringLiteral("alias"), distance };
                if (qint64(table.size()) > maximumCandidates)
                    return stopped(text, digest, "candidateLimit");
            }
        }
    }

    struct Evaluation {
        CandidateKey key;
        Candidate candidate;
        QStringList ruleIDs;
        QString status;
    };
    QList<Evaluation> evaluations;
    evaluations.reserve(qsizetype(table.size()));
    for (const auto& [key, candidate] : table) {
        Evaluation evaluation { key, candidate, {}, {} };
        const Range& range = candidate.range;
        // Ranges that merely touch do not overlap: a candidate at 4 to 7 is free beside a
        // protected 7 to 9. An empty protected range at 5 still guards it, one at 4 does not.
        const bool isProtected = std::any_of(protectedList.begin(), protectedList.end(), [&](const Range& p) {
            return p.location < range.location + range.length && range.location < p.location + p.length;
        });
        if (isProtected) {
            evaluation.status = QStringLiteral("protected");
            evaluations.append(std::move(evaluation));
            continue;
        }
        const QString foldedSource = fold(candidate.source);
        const bool proposedPhonetically = phoneticKeys.contains(key);
        QList<Rule> matching;
        bool covered = false;
        // A target without rules gives an empty list and ends as "noRule".
        for (const Rule& rule : snapshot.rulesByTerm.value(candidate.target)) {
            // A rule covers the candidate by its phonetic permission or by an alias that folds to
            // the source. The alias test applies to phonetic candidates too, so a rule without
            // that permission can still justify one.
            const bool covers = (rule.allowPhoneticMatch && proposedPhonetically)
                || std::any_of(rule.aliases.begin(), rule.aliases.end(),
                    [&](const QString& alias) { return fold(alias) == foldedSource; });
            if (!covers)
                continue;
            // Set before the context test, to tell "noRule" from "noContext" afterwards.
            covered = true;
            if (contextMatches(rule, range, characters))
                matching.append(rule);
        }
        if (!covered) {
            evaluation.status = QStringLiteral("noRule");
        } else if (matching.isEmpty()) {
            evaluation.status = QStringLiteral("noContext");
        } else {
            const QString window = localSentence(range, characters);
            bool excluded = false;
            // One exclusion from any matching rule vetoes the candidate, even if other rules would
            // allow it. The loop runs on after a hit so that the decision names every matching
            // rule.
            for (const Rule& rule : std::as_const(matching)) {
                evaluation.ruleIDs.append(rule.id);
                for (const QString& exclusion : rule.excludedContexts)
                    excluded = excluded || !literalRanges(fold(exclusion), window).isEmpty();
            }
            evaluation.status = excluded ? QStringLiteral("excludedContext") : QStringLiteral("eligible");
        }
        evaluations.append(std::move(evaluation));
    }

    QList<qsizetype> eligible;
    for (qsizetype i = 0; i < evaluations.size(); ++i)
        if (evaluations[i].status == u"eligible")
            eligible.append(i);
    // Marks are collected first and statuses set afterwards, so a candidate already in conflict
    // still counts against later ones. With spans 0 to 5, 3 to 8 and 7 to 10, the middle one
    // conflicts with both and all three are left alone; no winner is picked.
    std::set<qsizetype> marked;
    for (qsizetype a = 0; a < eligible.size(); ++a) {
        const Range& first = evaluations[eligible[a]].candidate.range;
        for (qsizetype b = a + 1; b < eligible.size(); ++b) {
            const Range& later = evaluations[eligible[b]].candidate.range;
            // Locations ascend, so once one candidate starts at or past the end of the first, none
            // after it can overlap.
            if (later.location >= first.location + first.length)
                break;
            marked.insert(eligible[a]);
            marked.insert(eligible[b]);
        }
    }
    // Eligible is only an interim status; here each becomes applied or ambiguous.
    for (const qsizetype i : eligible)
        evaluations[i].status = marked.contains(i) ? QStringLiteral("ambiguous") : QStringLiteral("applied");

    Result result { text, text, digest, QStringLiteral("evaluated"), {}, {} };
    for (Evaluation& evaluation : evaluations) {
        // Sorted by code point, so the listed IDs do not depend on the order in which the rules
        // were tried.
        std::sort(evaluation.ruleIDs.begin(), evaluation.ruleIDs.end(),
            [](const QString& a, const QString& b) { return CodePointOrder::compare(a, b) < 0; });
        const Candidate& c = evaluation.candidate;
        if (evaluation.status == u"applied")
            result.edits.push_back(Edit { c.range, c.source, c.target, evaluation.ruleIDs, c.method });
        // Every candidate leaves a decision, applied or not, so the result shows why a replacement
        // was withheld.
        result.decisions.push_back(Decision {
            c.range, c.source, c.target, c.method, c.distance, evaluation.ruleIDs, evaluation.status });
    }
    // From back to front, so a change of length never shifts an edit still to come. If 3 units at
    // 2 became 5 first, an edit at 10 would have to move to 12. The ranges stored in the result
    // keep referring to the original text.
    for (auto edit = result.edits.rbegin(); edit != result.edits.rend(); ++edit)
        result.text.replace(edit->range.location, edit->range.length, edit->replacement);
    return result;
}

} // namespace velmora
