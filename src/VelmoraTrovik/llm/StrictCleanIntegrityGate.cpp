#include "VelmoraTrovik/llm/StrictCleanIntegrityGate.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"
#include "VelmoraTrovik/settings/ReadableTextEngine.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <numeric>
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

enum class ClauseForce { neutral, question, exclamation };

// One word of a text: a run of letters and digits, one Han character, or one
// other lexical character (a symbol). Case-folded; punctuation and spacing
// only mark where clauses and sentences end.
struct Word {
    QString key;
    bool clauseBreakBefore = false; // clause punctuation between it and the word before
    int sentence = 0;
};

struct Words {
    std::vector<Word> words;
    std::vector<ClauseForce> sentenceForces; // by sentence index
};

bool isHanCharacter(const QString& c)
{
    const char32_t s = UnicodeProperties::firstScalar(c);
    return (s >= 0x3400 && s <= 0x4DBF) || (s >= 0x4E00 && s <= 0x9FFF) || (s >= 0xF900 && s <= 0xFAFF)
        || (s >= 0x20000 && s <= 0x323AF);
}

bool isWordCharacter(const QString& c)
{
    const char32_t s = UnicodeProperties::firstScalar(c);
    return c == u"_"
        || ((UnicodeProperties::isLetter(s) || UnicodeProperties::isNumber(s) || UnicodeProperties::isMark(s))
            && !isHanCharacter(c));
}

bool isDigitCharacter(const QString& c)
{
    return UnicodeProperties::isDecimalDigit(UnicodeProperties::firstScalar(c));
}

Words words(const QString& text)
{
    static const QStringView clauseMarks = u",\uFF0C\u3001:\uFF1A\u2026";
    static const QStringView neutralEnds = u".\u3002;\uFF1B\n";
    Words result;
    const QStringList characters = splitCharacters(Normalization::nfc(text));
    QString word;
    bool pendingBreak = false;
    bool sentenceHasWords = false;
    const auto push = [&](const QString& key) {
        result.words.push_back({ TextFolding::folded(key, FoldOption::lowercase), pendingBreak,
            int(result.sentenceForces.size()) });
        pendingBreak = false;
        sentenceHasWords = true;
    };
    const auto flush = [&] {
        if (!word.isEmpty())
            push(word);
        word.clear();
    };
    const auto endSentence = [&](ClauseForce force) {
        pendingBreak = true;
        if (sentenceHasWords)
            result.sentenceForces.push_back(force);
        sentenceHasWords = false;
    };
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QString& c = characters[i];
        const bool next = i + 1 < characters.size();
        if (isWordCharacter(c)) {
            word += c;
            continue;
        }
        // An apostrophe inside a word and a decimal point inside a number
        // belong to it.
        if (!word.isEmpty() && next && isWordCharacter(characters[i + 1])
            && (c == u"'" || c == u"\u2019")) {
            word += c;
            continue;
        }
        const bool decimalPoint = (c == u"." || c == u",") && !word.isEmpty() && isDigitCharacter(QString(word.back()))
            && next && isDigitCharacter(characters[i + 1]);
        if (decimalPoint) {
            word += c;
            continue;
        }
        flush();
        if (isHanCharacter(c) || (isLexical(c) && !isWordCharacter(c))) {
            push(c);
        } else if (c == u"?" || c == u"\uFF1F") {
            endSentence(ClauseForce::question);
        } else if (c == u"!" || c == u"\uFF01") {
            endSentence(ClauseForce::exclamation);
        } else if (c.size() == 1 && neutralEnds.contains(c[0])) {
            endSentence(ClauseForce::neutral);
        } else if (c == u"\r\n") {
            endSentence(ClauseForce::neutral);
        } else if (c.size() == 1 && clauseMarks.contains(c[0])) {
            pendingBreak = true;
        }
    }
    flush();
    endSentence(ClauseForce::neutral);
    return result;
}

QStringList keys(const Words& text)
{
    QStringList result;
    for (const Word& word : text.words)
        result.append(word.key);
    return result;
}

// Marks the words a removing transformation took out: `kept` must be a
// subsequence of `all`; otherwise nothing is marked.
void markRemoved(const QStringList& all, const QStringList& kept, std::vector<bool>& removable)
{
    std::vector<qsizetype> matched;
    qsizetype next = 0;
    for (qsizetype i = 0; i < all.size() && next < kept.size(); ++i) {
        if (all[i] == kept[next]) {
            matched.push_back(i);
            ++next;
        }
    }
    if (next < kept.size())
        return;
    std::vector<bool> keptMask(all.size(), false);
    for (const qsizetype i : matched)
        keptMask[size_t(i)] = true;
    for (size_t i = 0; i < keptMask.size(); ++i) {
        if (!keptMask[i])
            removable[i] = true;
    }
}

// What the candidate may drop of the source: removable words, some of them
// in groups that go together or stay together.
struct Allowance {
    std::vector<bool> removable;
    std::vector<int> group; // -1: a word of its own
};

Allowance allowance(const QString& source, const Words& sourceWords, const std::optional<QString>& languageHint,
    const StructureOutputSanitizer::LanguageRecognizer& recognizer, const QStringList& glossary,
    const StrictCleanIntegrityGate::DisfluencyRemoval& removal)
{
    const QStringList all = keys(sourceWords);
    const size_t n = size_t(all.size());
    Allowance allowed { std::vector<bool>(n, false), std::vector<int>(n, -1) };
    markRemoved(all, keys(words(sanitized(source, languageHint, recognizer))), allowed.removable);
    markRemoved(all,
        keys(words(ReadableTextEngine::collapseStutters(source, safePossessiveTwoFoldUnits()).text)),
        allowed.removable);
    if (removal)
        markRemoved(all, keys(words(removal(source, languageHint, glossary))), allowed.removable);

    // Clauses: runs of words without clause punctuation between them.
    std::vector<std::pair<size_t, size_t>> clauses; // [first, end)
    for (size_t i = 0; i < n; ++i) {
        if (i == 0 || sourceWords.words[i].clauseBreakBefore)
            clauses.push_back({ i, i + 1 });
        else
            clauses.back().second = i + 1;
    }
    int groups = 0;
    const auto remaining = [&](size_t first, size_t end) {
        QStringList kept;
        for (size_t i = first; i < end; ++i) {
            if (!allowed.removable[i])
                kept.append(all[qsizetype(i)]);
        }
        return kept;
    };
    // A clause said again right after itself goes as a whole.
    for (size_t k = 1; k < clauses.size(); ++k) {
        const QStringList kept = remaining(clauses[k].first, clauses[k].second);
        if (kept.isEmpty() || kept != remaining(clauses[k - 1].first, clauses[k - 1].second))
            continue;
        const int id = groups++;
        for (size_t i = clauses[k].first; i < clauses[k].second; ++i) {
            allowed.removable[i] = true;
            allowed.group[i] = id;
        }
    }
    // "so", "like", "那个" or a hesitation sound ("嗯", "呃", "额", written
    // onto the next word) opening a clause that goes on; several in a row.
    static const QSet<QString> openers { u"so"_qs, u"like"_qs, u"\u55EF"_qs, u"\u5443"_qs, u"\u989D"_qs };
    for (const auto& [first, end] : clauses) {
        for (;;) {
            size_t i = first;
            while (i < end && allowed.removable[i])
                ++i;
            if (i >= end)
                break;
            size_t length = 0;
            if (openers.contains(all[qsizetype(i)]))
                length = 1;
            else if (all[qsizetype(i)] == u"\u90A3" && i + 1 < end && all[qsizetype(i + 1)] == u"\u4E2A"
                && !allowed.removable[i + 1])
                length = 2;
            if (length == 0)
                break;
            bool goesOn = false;
            for (size_t k = i + length; k < end; ++k)
                goesOn = goesOn || !allowed.removable[k];
            if (!goesOn)
                break;
            const int id = groups++;
            for (size_t k = i; k < i + length; ++k) {
                allowed.removable[k] = true;
                allowed.group[k] = id;
            }
        }
    }
    return allowed;
}

// The candidate's words as the source's, less removable ones: for each
// candidate word the index of the source word it is, or nothing when the
// candidate cannot be read so.
std::optional<std::vector<size_t>> alignment(
    const QStringList& source, const Allowance& allowed, const QStringList& candidate)
{
    // Items: a grouped run of source words, or one word.
    struct Item {
        size_t first;
        size_t count;
        bool removable;
    };
    std::vector<Item> items;
    for (size_t i = 0; i < size_t(source.size());) {
        size_t end = i + 1;
        if (allowed.group[i] >= 0) {
            while (end < size_t(source.size()) && allowed.group[end] == allowed.group[i])
                ++end;
        }
        items.push_back({ i, end - i, allowed.removable[i] });
        i = end;
    }
    const size_t n = items.size();
    const size_t m = size_t(candidate.size());
    const auto matches = [&](size_t item, size_t j) {
        const Item& it = items[item];
        if (j + it.count > m)
            return false;
        for (size_t k = 0; k < it.count; ++k) {
            if (source[qsizetype(it.first + k)] != candidate[qsizetype(j + k)])
                return false;
        }
        return true;
    };
    // reachable[i][j]: items from i can be read as candidate words from j.
    std::vector<char> reachable((n + 1) * (m + 1), 0);
    const auto at = [&](size_t i, size_t j) -> char& { return reachable[i * (m + 1) + j]; };
    at(n, m) = 1;
    for (size_t i = n; i-- > 0;) {
        for (size_t j = 0; j <= m; ++j) {
            at(i, j) = char((items[i].removable && at(i + 1, j))
                || (matches(i, j) && at(i + 1, j + items[i].count)));
        }
    }
    if (!at(0, 0))
        return std::nullopt;
    std::vector<size_t> mapped;
    size_t j = 0;
    for (size_t i = 0; i < n; ++i) {
        if (matches(i, j) && at(i + 1, j + items[i].count)) {
            for (size_t k = 0; k < items[i].count; ++k)
                mapped.push_back(items[i].first + k);
            j += items[i].count;
        }
    }
    return mapped;
}

// The content (source word indices, removable ones left out) of each
// question or exclamation sentence, with its force.
using ForcedSentences = std::vector<std::pair<ClauseForce, std::vector<size_t>>>;

ForcedSentences forcedSentences(const Words& text, const std::vector<size_t>& sourceIndex,
    const std::vector<bool>& removable)
{
    ForcedSentences sentences;
    for (size_t s = 0; s < text.sentenceForces.size(); ++s) {
        if (text.sentenceForces[s] == ClauseForce::neutral)
            continue;
        std::vector<size_t> content;
        for (size_t k = 0; k < text.words.size(); ++k) {
            if (size_t(text.words[k].sentence) == s && !removable[sourceIndex[k]])
                content.push_back(sourceIndex[k]);
        }
        if (!content.empty())
            sentences.push_back({ text.sentenceForces[s], std::move(content) });
    }
    return sentences;
}

bool containsSentence(const ForcedSentences& sentences, const std::pair<ClauseForce, std::vector<size_t>>& wanted)
{
    return std::find(sentences.cbegin(), sentences.cend(), wanted) != sentences.cend();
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

bool isPlainWord(const QString& run)
{
    return UnicodeProperties::consistsOfScalars(
        run, [](char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '\''; });
}

QString lowered(const QString& text)
{
    return TextFolding::folded(text, FoldOption::lowercase);
}

// Glossary identifiers keep their spelling (or take their one glossary
// spelling); numbers, versions, addresses and other non-word runs keep their
// characters, whatever their case; glossary terms stay as written. Plain
// words are the word check's.
std::set<ProtectedAnchor> protectedAnchors(
    const QString& source, const QStringList& glossary, const GlossaryPolicy& policy)
{
    std::set<ProtectedAnchor> anchors;
    for (const QString& run : asciiIdentifierRuns(source)) {
        if (isSimpleIdentifier(run) && policy.identifierKeys.contains(glossaryKey(run))) {
            std::optional<QString> canonical = policy.canonicalIdentifier(run);
            if (canonical == run)
                canonical.reset();
            anchors.insert({ ProtectedAnchor::Kind::identifier, run, canonical });
        } else if (!isPlainWord(run)) {
            anchors.insert({ ProtectedAnchor::Kind::identifier, lowered(run), std::nullopt });
        }
    }
    for (const QString& entry : glossary) {
        const QString term = TextTrimming::trimmedWhitespacesAndNewlines(entry);
        if (!term.isEmpty() && source.contains(term))
            anchors.insert({ ProtectedAnchor::Kind::glossary, term, std::nullopt });
    }
    return anchors;
}

bool isSubsequence(const QStringList& candidate, const QStringList& source)
{
    qsizetype matched = 0;
    for (const QString& c : source) {
        if (matched < candidate.size() && candidate[matched] == c)
            ++matched;
    }
    return matched == candidate.size();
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

bool StrictCleanIntegrityGate::sameWords(const QString& a, const QString& b)
{
    return keys(words(a)) == keys(words(b));
}

bool StrictCleanIntegrityGate::sharesWords(const QString& a, const QString& b)
{
    const QStringList first = keys(words(a));
    const QStringList second = keys(words(b));
    const QSet<QString> known(first.cbegin(), first.cend());
    return std::any_of(second.cbegin(), second.cend(), [&](const QString& key) { return known.contains(key); });
}

StrictCleanIntegrityGate::Decision StrictCleanIntegrityGate::validate(const QString& source,
    const QString& candidate, const QStringList& glossary, const std::optional<QString>& languageHint,
    const StructureOutputSanitizer::LanguageRecognizer& recognizer, const DisfluencyRemoval& removal)
{
    const GlossaryPolicy policy(glossary);
    const Words sourceWords = words(source);
    const Words candidateWords = words(candidate);
    const QStringList sourceKeys = keys(sourceWords);
    const QStringList candidateKeys = keys(candidateWords);
    const Allowance allowed = allowance(source, sourceWords, languageHint, recognizer, glossary, removal);
    const std::set<ProtectedAnchor> anchors = protectedAnchors(source, glossary, policy);

    Decision decision;
    decision.sourceLexicalCount = orderedProjection(source, policy).size();
    decision.candidateLexicalCount = orderedProjection(candidate, policy).size();
    decision.redundantUnitCount = std::count(allowed.removable.cbegin(), allowed.removable.cend(), true);
    decision.protectedAnchorCount = static_cast<qint64>(anchors.size());
    const auto reject = [&](RejectionReason reason) {
        decision.reason = reason;
        return decision;
    };

    if (decision.candidateLexicalCount == 0)
        return reject(RejectionReason::emptyCandidate);
    if (!isSubsequence(candidateKeys, sourceKeys))
        return reject(RejectionReason::addedOrReorderedContent);

    const QStringList candidateRuns = asciiIdentifierRuns(candidate);
    QStringList loweredRuns;
    for (const QString& run : candidateRuns)
        loweredRuns.append(lowered(run));
    for (const ProtectedAnchor& anchor : anchors) {
        bool present = false;
        if (anchor.kind == ProtectedAnchor::Kind::glossary)
            present = candidate.contains(anchor.text);
        else if (isSimpleIdentifier(anchor.text) && policy.identifierKeys.contains(glossaryKey(anchor.text)))
            present = candidateRuns.contains(anchor.text)
                || (anchor.canonical && candidateRuns.contains(*anchor.canonical));
        else
            present = loweredRuns.contains(anchor.text);
        if (!present)
            return reject(RejectionReason::missingProtectedAnchor);
    }

    const std::optional<std::vector<size_t>> mapped = alignment(sourceKeys, allowed, candidateKeys);
    if (!mapped)
        return reject(RejectionReason::missingUniqueContent);

    // A question or exclamation keeps its words and its mark; a new one is
    // allowed only in a transcript that has no sentence marks at all.
    std::vector<size_t> identity(sourceWords.words.size());
    std::iota(identity.begin(), identity.end(), size_t(0));
    const ForcedSentences sourceForces = forcedSentences(sourceWords, identity, allowed.removable);
    const ForcedSentences candidateForces = forcedSentences(candidateWords, *mapped, allowed.removable);
    for (const auto& sentence : sourceForces) {
        if (!containsSentence(candidateForces, sentence))
            return reject(RejectionReason::missingUniqueContent);
    }
    const bool sourceHasSentenceMarks = UnicodeProperties::containsScalar(source, [](char32_t c) {
        return c < 0x10000 && QStringView(u".\u3002?\uFF1F!\uFF01").contains(QChar(char16_t(c)));
    });
    if (sourceHasSentenceMarks) {
        for (const auto& sentence : candidateForces) {
            if (!containsSentence(sourceForces, sentence))
                return reject(RejectionReason::changedClauseForce);
        }
    }

    if (hasNewCharacterEnumeration(source, candidate, policy))
        return reject(RejectionReason::fragmentedCharacterEnumeration);

    decision.accepted = true;
    return decision;
}

} // namespace velmora
