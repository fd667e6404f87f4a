#include "VelmoraTrovik/llm/StrictCleanIntegrityGate.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"
#include "VelmoraTrovik/settings/ReadableTextEngine.h"

#include <QHash>
#include <QSet>

#include <set>
#include <tuple>

namespace velmora {

namespace {

using Key = QStringList; // user-perceived characters

QStringList splitCharacters(const QString& text)
{
    QStringList characters;
    const auto clusters = Graphemes::clusters(text);
    characters.reserve(clusters.size());
    for (const TextRange& range : clusters)
        characters.append(text.mid(range.location, range.length));
    return characters;
}

bool isWhite(const QString& c)
{
    return !c.isEmpty() && UnicodeProperties::isWhiteSpace(UnicodeProperties::firstScalar(c));
}

bool isLexical(const QString& c)
{
    if (c.isEmpty() || isWhite(c))
        return false;
    return UnicodeProperties::containsScalar(c, [](char32_t s) {
        return !UnicodeProperties::isPunctuation(s) && !UnicodeProperties::isControl(s)
            && !UnicodeProperties::isFormat(s);
    });
}

bool isIdentifierScalar(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool isSimpleIdentifier(const QString& term)
{
    return !term.isEmpty() && UnicodeProperties::consistsOfScalars(term, isIdentifierScalar);
}

QString glossaryKey(const QString& term)
{
    return TextFolding::folded(
        Normalization::nfc(TextTrimming::trimmedWhitespacesAndNewlines(term)), FoldOption::lowercase);
}

class GlossaryPolicy {
public:
    explicit GlossaryPolicy(const QStringList& glossary)
    {
        QHash<QString, QSet<QString>> spellings;
        for (const QString& entry : glossary) {
            const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(entry);
            if (trimmed.isEmpty() || !isSimpleIdentifier(trimmed))
                continue;
            spellings[glossaryKey(trimmed)].insert(trimmed);
        }
        for (auto it = spellings.cbegin(); it != spellings.cend(); ++it) {
            identifierKeys.insert(it.key());
            if (it.value().size() == 1)
                canonicalSpellings.insert(it.key(), *it.value().cbegin());
        }
    }

    std::optional<QString> canonicalIdentifier(const QString& run) const
    {
        if (!isSimpleIdentifier(run))
            return std::nullopt;
        const auto it = canonicalSpellings.constFind(glossaryKey(run));
        if (it == canonicalSpellings.cend() || Graphemes::count(*it) != Graphemes::count(run))
            return std::nullopt;
        return *it;
    }

    QString normalizingIdentifiers(const QString& text) const
    {
        const QStringList characters = splitCharacters(Normalization::nfc(text));
        QString result;
        QString run;
        const auto flush = [&] {
            result += canonicalIdentifier(run).value_or(run);
            run.clear();
        };
        for (const QString& c : characters) {
            if (UnicodeProperties::consistsOfScalars(c, isIdentifierScalar)) {
                run += c;
            } else {
                flush();
                result += c;
            }
        }
        flush();
        return result;
    }

    QHash<QString, QString> canonicalSpellings;
    QSet<QString> identifierKeys;
};

Key orderedProjection(const QString& text, const GlossaryPolicy& policy)
{
    Key projection;
    for (const QString& c : splitCharacters(Normalization::nfc(policy.normalizingIdentifiers(text)))) {
        if (isLexical(c))
            projection.append(c);
    }
    return projection;
}

enum class ClauseForce { neutral, question, exclamation };

struct ContentUnit {
    Key key;
    ClauseForce force = ClauseForce::neutral;
    std::optional<Key> forceScopeKey;

    bool operator==(const ContentUnit&) const = default;
};

struct ForceClause {
    Key scopeKey;
    ClauseForce force = ClauseForce::neutral;
    qsizetype endOffset = 0;
};

struct DocumentAnalysis {
    std::vector<ContentUnit> units;
    Key lexicalStream;
    std::vector<ForceClause> forces;
};

struct UnitGroups {
    std::vector<ContentUnit> representatives;
    qsizetype redundantCount = 0;
};

UnitGroups directAdjacentRepresentatives(const std::vector<ContentUnit>& units)
{
    UnitGroups groups;
    for (const ContentUnit& unit : units) {
        if (!groups.representatives.empty() && groups.representatives.back() == unit)
            ++groups.redundantCount;
        else
            groups.representatives.push_back(unit);
    }
    return groups;
}

// A doubled possessive is a stutter, not a word.
const QSet<QString>& safePossessiveTwoFoldUnits()
{
    static const QSet<QString> units { QStringLiteral("我的"), QStringLiteral("你的"), QStringLiteral("他的"),
        QStringLiteral("她的"), QStringLiteral("它的"), QStringLiteral("我们的"), QStringLiteral("你们的"),
        QStringLiteral("他们的"), QStringLiteral("咱们的") };
    return units;
}

QString sanitized(const QString& text, const std::optional<QString>& languageHint,
    const StructureOutputSanitizer::LanguageRecognizer& recognizer)
{
    return StructureOutputSanitizer::sanitizeWithReport(
        text, StructureOutputSanitizer::Policy::shortDictation, languageHint, recognizer)
        .text;
}

DocumentAnalysis analyze(const QString& text, const GlossaryPolicy& policy,
    const std::optional<QString>& languageHint,
    const StructureOutputSanitizer::LanguageRecognizer& recognizer)
{
    DocumentAnalysis analysis;
    std::vector<ContentUnit> pending;
    QString clause;
    const auto closeClause = [&](ClauseForce force) {
        const QString collapsed
            = ReadableTextEngine::collapseStutters(clause, safePossessiveTwoFoldUnits()).text;
        clause.clear();
        Key key = orderedProjection(collapsed, policy);
        if (!key.isEmpty())
            pending.push_back({ std::move(key), force, std::nullopt });
    };
    const auto finishSentence = [&] {
        if (pending.empty())
            return;
        Key sentenceKey;
        const ContentUnit* previous = nullptr;
        for (const ContentUnit& unit : pending) {
            if (!previous || !(*previous == unit))
                sentenceKey += unit.key;
            previous = &unit;
        }
        ContentUnit* forced = nullptr;
        for (ContentUnit& unit : pending) {
            if (unit.force != ClauseForce::neutral)
                forced = &unit;
        }
        if (forced)
            forced->forceScopeKey = sentenceKey;
        for (const ContentUnit& unit : pending) {
            analysis.lexicalStream += unit.key;
            analysis.units.push_back(unit);
        }
        if (forced)
            analysis.forces.push_back({ sentenceKey, forced->force, analysis.lexicalStream.size() });
        pending.clear();
    };
    for (const QString& c : splitCharacters(sanitized(text, languageHint, recognizer))) {
        if (c == u"," || c == u"\uFF0C" || c == u"\u3001") {
            closeClause(ClauseForce::neutral);
        } else if (c == u"?" || c == u"\uFF1F") {
            closeClause(ClauseForce::question);
            finishSentence();
        } else if (c == u"!" || c == u"\uFF01") {
            closeClause(ClauseForce::exclamation);
            finishSentence();
        } else if (c == u"." || c == u"\u3002" || c == u";" || c == u"\uFF1B" || c == u"\n") {
            closeClause(ClauseForce::neutral);
            finishSentence();
        } else {
            clause += c;
        }
    }
    closeClause(ClauseForce::neutral);
    finishSentence();
    return analysis;
}

bool isRunScalar(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
        || (c < 0x80 && QStringView(u"_#%&+-./:=?@").contains(QChar(char16_t(c))));
}

// ASCII words, numbers, versions, addresses and paths.
QStringList asciiIdentifierRuns(const QString& text)
{
    QStringList runs;
    QString run;
    const auto flush = [&] {
        qsizetype start = 0;
        qsizetype end = run.size();
        const QStringView edge = u".,;:!?";
        while (start < end && edge.contains(run[start]))
            ++start;
        while (end > start && edge.contains(run[end - 1]))
            --end;
        if (end > start)
            runs.append(run.mid(start, end - start));
        run.clear();
    };
    UnicodeProperties::forEachScalar(text, [&](char32_t c) {
        if (isRunScalar(c))
            run += QChar(char16_t(c));
        else
            flush();
        return true;
    });
    flush();
    return runs;
}

struct ProtectedAnchor {
    enum class Kind { identifier, glossary } kind = Kind::identifier;
    QString text; // the identifier as written, or the glossary term
    std::optional<QString> canonical;

    bool operator<(const ProtectedAnchor& other) const
    {
        return std::tie(kind, text, canonical) < std::tie(other.kind, other.text, other.canonical);
    }
};

std::set<ProtectedAnchor> protectedAnchors(const QString& source, const QStringList& glossary,
    const GlossaryPolicy& policy, const std::optional<QString>& languageHint,
    const StructureOutputSanitizer::LanguageRecognizer& recognizer)
{
    std::set<ProtectedAnchor> anchors;
    const QStringList sanitizedRuns = asciiIdentifierRuns(sanitized(source, languageHint, recognizer));
    for (const QString& run : asciiIdentifierRuns(source)) {
        if (isSimpleIdentifier(run) && policy.identifierKeys.contains(glossaryKey(run))) {
            std::optional<QString> canonical = policy.canonicalIdentifier(run);
            if (canonical == run)
                canonical.reset();
            anchors.insert({ ProtectedAnchor::Kind::identifier, run, canonical });
        } else if (sanitizedRuns.contains(run)) {
            // A filler the sanitizer drops is not worth protecting.
            anchors.insert({ ProtectedAnchor::Kind::identifier, run, std::nullopt });
        }
    }
    for (const QString& entry : glossary) {
        const QString term = TextTrimming::trimmedWhitespacesAndNewlines(entry);
        if (!term.isEmpty() && source.contains(term))
            anchors.insert({ ProtectedAnchor::Kind::glossary, term, std::nullopt });
    }
    return anchors;
}

bool isSubsequence(const Key& candidate, const Key& source)
{
    qsizetype matched = 0;
    for (const QString& c : source) {
        if (matched < candidate.size() && candidate[matched] == c)
            ++matched;
    }
    return matched == candidate.size();
}

std::optional<qsizetype> nextSupportedOccurrence(
    const ContentUnit& unit, const DocumentAnalysis& candidate, qsizetype startingAt)
{
    const qsizetype length = unit.key.size();
    if (length == 0)
        return std::nullopt;
    const Key& stream = candidate.lexicalStream;
    for (qsizetype i = startingAt; i + length <= stream.size(); ++i) {
        if (!std::equal(unit.key.cbegin(), unit.key.cend(), stream.cbegin() + i))
            continue;
        const qsizetype end = i + length;
        if (unit.force == ClauseForce::neutral)
            return end;
        if (!unit.forceScopeKey)
            continue;
        // A question or exclamation must stay one sentence closed by its mark.
        for (const ForceClause& clause : candidate.forces) {
            if (clause.endOffset == end && clause.force == unit.force
                && clause.scopeKey == *unit.forceScopeKey)
                return end;
        }
    }
    return std::nullopt;
}

bool candidateForcesAreSourceOrdered(const DocumentAnalysis& source, const DocumentAnalysis& candidate)
{
    size_t next = 0;
    for (const ForceClause& clause : candidate.forces) {
        bool found = false;
        while (next < source.forces.size()) {
            const ForceClause& sourceClause = source.forces[next++];
            if (sourceClause.scopeKey == clause.scopeKey && sourceClause.force == clause.force) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

struct FormattedAnchor {
    QString character;
    QString before; // whitespace and punctuation directly before it
};

std::vector<FormattedAnchor> formatting(const QString& text, const GlossaryPolicy& policy)
{
    std::vector<FormattedAnchor> anchors;
    QString before;
    for (const QString& c : splitCharacters(Normalization::nfc(policy.normalizingIdentifiers(text)))) {
        if (isLexical(c)) {
            anchors.push_back({ c, before });
            before.clear();
        } else {
            before += c;
        }
    }
    return anchors;
}

bool isEnumerationHan(const QString& c)
{
    const QList<uint> scalars = c.toUcs4();
    if (scalars.size() != 1)
        return false;
    const char32_t s = scalars.front();
    return (s >= 0x3400 && s <= 0x4DBF) || (s >= 0x4E00 && s <= 0x9FFF) || (s >= 0xF900 && s <= 0xFAFF)
        || (s >= 0x20000 && s <= 0x2EBEF) || (s >= 0x30000 && s <= 0x323AF);
}

QString trimmedSpacesAndTabs(const QString& text)
{
    const auto isTrimmed = [](QChar c) {
        return c == u'\t'
            || UnicodeProperties::generalCategory(c.unicode()) == GeneralCategory::spaceSeparator;
    };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimmed(text[start]))
        ++start;
    while (end > start && isTrimmed(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Whether the candidate split words the speaker said as one into a long list
// of single Han characters ("苹、果、香、蕉…").
bool hasNewCharacterEnumeration(const QString& source, const QString& candidate, const GlossaryPolicy& policy)
{
    if (splitCharacters(candidate).count(QStringLiteral("\u3001")) <= 6)
        return false;
    const std::vector<FormattedAnchor> sourceAnchors = formatting(source, policy);
    const std::vector<FormattedAnchor> candidateAnchors = formatting(candidate, policy);
    std::vector<size_t> sourceIndex;
    size_t next = 0;
    for (const FormattedAnchor& anchor : candidateAnchors) {
        while (next < sourceAnchors.size() && sourceAnchors[next].character != anchor.character)
            ++next;
        if (next >= sourceAnchors.size())
            return true;
        sourceIndex.push_back(next++);
    }
    const size_t m = candidateAnchors.size();
    const auto isHan = [&](size_t k) { return isEnumerationHan(candidateAnchors[k].character); };
    size_t a = 0;
    while (a < m) {
        if (!isHan(a)) {
            ++a;
            continue;
        }
        size_t end = a + 1;
        while (end < m && isHan(end) && trimmedSpacesAndTabs(candidateAnchors[end].before) == u"\u3001")
            ++end;
        size_t first = a;
        size_t last = end; // one past
        if (first > 0 && isHan(first - 1) && candidateAnchors[first].before.isEmpty())
            ++first;
        if (last < m && last > first && isHan(last) && candidateAnchors[last].before.isEmpty())
            --last;
        if (last > first && last - first >= 8) {
            for (size_t k = first; k + 1 < last; ++k) {
                for (size_t s = sourceIndex[k] + 1; s <= sourceIndex[k + 1]; ++s) {
                    const QString separator = trimmedSpacesAndTabs(sourceAnchors[s].before);
                    if (separator != u"\u3001" && separator != u"\uFF0C" && separator != u",")
                        return true;
                }
            }
        }
        a = end;
    }
    return false;
}

} // namespace

QString StrictCleanIntegrityGate::rawValue(RejectionReason reason)
{
    switch (reason) {
    case RejectionReason::emptyCandidate:
        return QStringLiteral("emptyCandidate");
    case RejectionReason::addedOrReorderedContent:
        return QStringLiteral("addedOrReorderedContent");
    case RejectionReason::missingProtectedAnchor:
        return QStringLiteral("missingProtectedAnchor");
    case RejectionReason::missingUniqueContent:
        return QStringLiteral("missingUniqueContent");
    case RejectionReason::changedClauseForce:
        return QStringLiteral("changedClauseForce");
    case RejectionReason::fragmentedCharacterEnumeration:
        return QStringLiteral("fragmentedCharacterEnumeration");
    }
    return QStringLiteral("emptyCandidate");
}

StrictCleanIntegrityGate::Decision StrictCleanIntegrityGate::validate(const QString& source,
    const QString& candidate, const QStringList& glossary, const std::optional<QString>& languageHint,
    const StructureOutputSanitizer::LanguageRecognizer& recognizer)
{
    const GlossaryPolicy policy(glossary);
    const Key sourceProjection = orderedProjection(source, policy);
    const Key candidateProjection = orderedProjection(candidate, policy);
    const DocumentAnalysis sourceAnalysis = analyze(source, policy, languageHint, recognizer);
    const DocumentAnalysis candidateAnalysis = analyze(candidate, policy, languageHint, recognizer);
    const UnitGroups groups = directAdjacentRepresentatives(sourceAnalysis.units);
    const std::set<ProtectedAnchor> anchors
        = protectedAnchors(source, glossary, policy, languageHint, recognizer);

    Decision decision;
    decision.sourceLexicalCount = sourceProjection.size();
    decision.candidateLexicalCount = candidateProjection.size();
    decision.redundantUnitCount = groups.redundantCount;
    decision.protectedAnchorCount = static_cast<qint64>(anchors.size());
    const auto reject = [&](RejectionReason reason) {
        decision.reason = reason;
        return decision;
    };

    if (candidateProjection.isEmpty())
        return reject(RejectionReason::emptyCandidate);
    if (!isSubsequence(candidateProjection, sourceProjection))
        return reject(RejectionReason::addedOrReorderedContent);

    const QStringList candidateRuns = asciiIdentifierRuns(candidate);
    for (const ProtectedAnchor& anchor : anchors) {
        const bool present = anchor.kind == ProtectedAnchor::Kind::glossary
            ? candidate.contains(anchor.text)
            : candidateRuns.contains(anchor.text)
                || (anchor.canonical && candidateRuns.contains(*anchor.canonical));
        if (!present)
            return reject(RejectionReason::missingProtectedAnchor);
    }

    qsizetype position = 0;
    for (const ContentUnit& unit : groups.representatives) {
        const std::optional<qsizetype> end = nextSupportedOccurrence(unit, candidateAnalysis, position);
        if (!end)
            return reject(RejectionReason::missingUniqueContent);
        position = *end;
    }

    // An unpunctuated transcript may be given its first sentence marks.
    const bool sourceHasSentenceMarks = UnicodeProperties::containsScalar(source, [](char32_t c) {
        return c < 0x10000 && QStringView(u".\u3002?\uFF1F!\uFF01").contains(QChar(char16_t(c)));
    });
    if (candidateProjection != sourceProjection || sourceHasSentenceMarks) {
        if (!candidateForcesAreSourceOrdered(sourceAnalysis, candidateAnalysis))
            return reject(RejectionReason::changedClauseForce);
    }

    if (hasNewCharacterEnumeration(source, candidate, policy))
        return reject(RejectionReason::fragmentedCharacterEnumeration);

    decision.accepted = true;
    return decision;
}

} // namespace velmora
