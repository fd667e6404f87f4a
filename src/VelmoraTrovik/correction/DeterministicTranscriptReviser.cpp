/*
 * Finds stretches of a text that spell or sound like a glossary term and replaces them with the
 * term, recording an edit for each. Building a snapshot sanitises the terms and indexes them by
 * folded core and, under the glossary policy, by phonetic signature; a core or signature shared by
 * two terms is left out. Revision splits the text into characters and runs, collects candidates
 * from the matchers, drops conflicting ones and splices the rest in from left to right. Ranges are
 * in UTF-16 units of the input, while term lengths count user-perceived characters.
 */
#include "VelmoraTrovik/correction/DeterministicTranscriptReviser.h"

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"
#include "VelmoraTrovik/correction/ASRPronunciationLexicon.h"
#include "VelmoraTrovik/correction/ASRPronunciationResources.h"

#include <algorithm>
#include <array>
#include <map>

namespace velmora {

using Reviser = DeterministicTranscriptReviser;

namespace {

constexpr FoldOptions kFold = FoldOption::lowercase | FoldOption::width | FoldOption::composed;

// One user-perceived character of the analysed text with the facts every
// step asks about, computed once.
struct Char {
    // Half-open UTF-16 offsets into the analysed text; indices into the list of characters are a
    // different unit.
    qsizetype start = 0;
    qsizetype end = 0;
    char32_t first = 0;
    // True when the character is one code point. CR LF and a base letter with a combining mark are
    // not, so they fail the ASCII, Han and dot tests, whereas the white space tests look only at
    // the first code point and still see CR LF as a line break.
    bool single = false;

    bool isASCII() const { return single && first < 0x80; }
    // Setting bit 0x20 maps 'A' to 'Z' onto 'a' to 'z', so one range check covers both cases; '@'
    // and '[' map to characters just outside the range.
    bool isASCIILetter() const { return isASCII() && ((first | 0x20) >= U'a' && (first | 0x20) <= U'z'); }
    bool isASCIIAlphanumeric() const
    {
        return isASCIILetter() || (isASCII() && first >= U'0' && first <= U'9');
    }
    bool isHan() const { return single && ASRPronunciationLexicon::isHanScalar(first); }
    bool isWhitespace() const
    {
        if (first < 0x80)
            return first == U' ' || (first >= 0x09 && first <= 0x0D);
        return UnicodeProperties::isWhiteSpace(first);
    }
    bool isLineBreak() const
    {
        return isWhitespace()
            && ((first >= 0x0A && first <= 0x0D) || first == 0x85 || first == 0x2028 || first == 0x2029);
    }
    // Spaces and tabs may stand inside a match; a line break ends a run, so no match crosses
    // lines.
    bool isPlainWhitespace() const { return isWhitespace() && !isLineBreak(); }
    bool isDot() const { return single && (first == U'.' || first == 0xFF0E); }
    bool isNumber() const
    {
        if (first < 0x80)
            return first >= U'0' && first <= U'9';
        return UnicodeProperties::isNumber(first);
    }
    bool isLetterOrNumber() const
    {
        if (first < 0x80)
            return isASCIIAlphanumeric();
        return UnicodeProperties::isLetter(first) || UnicodeProperties::isNumber(first);
    }
    TextRange range() const { return TextRange::fromBounds(start, end); }
};

// Characters come out in text order without gaps, so neighbouring indices mean neighbours in the
// text. The matchers rely on that when they look at the index before or after a match.
QList<Char> analyse(QStringView text)
{
    QList<Char> chars;
    chars.reserve(text.size());
    // ASCII needs no break iterator: every unit but CR LF is its own character.
    const bool ascii = std::ranges::all_of(text, [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            qsizetype end = i + 1;
            if (text[i] == u'\r' && end < text.size() && text[end] == u'\n')
                ++end;
            chars.append(Char { i, end, text[i].unicode(), end == i + 1 });
            i = end - 1;
        }
        return chars;
    }
    for (const TextRange& range : Graphemes::clusters(text)) {
        const QStringView c = text.mid(range.location, range.length);
        Char ch { range.location, range.end(), UnicodeProperties::firstScalar(c), false };
        ch.single = c.size() == 1 || (c.size() == 2 && c[0].isHighSurrogate() && c[1].isLowSurrogate());
        chars.append(ch);
    }
    return chars;
}

// Appends the folded form of one character; ASCII and Han need no ICU.
void appendFolded(QString& out, QStringView text, const Char& c)
{
    if (c.isASCII()) {
        // Only letters get bit 0x20, since other characters could change under it: '_' (0x5F)
        // would become 0x7F.
        out += QChar(char16_t(c.isASCIILetter() ? (c.first | 0x20) : c.first));
        return;
    }
    // Han characters have no case or width; only the compatibility
    // ideographs change under composition.
    if (c.isHan() && (c.first < 0xF900 || c.first > 0xFAFF)) {
        out += text.mid(c.start, c.end - c.start);
        return;
    }
    out += TextFolding::folded(text.mid(c.start, c.end - c.start), kFold);
}

// Shared copies of the strings every ASCII unit needs, so building phonetic
// units allocates nothing for them.
struct ASCIIUnitStrings {
    std::array<QString, 128> characters;
    std::array<QString, 128> sounds;

    ASCIIUnitStrings()
    {
        for (char16_t c = 0; c < 128; ++c) {
            characters[c] = QString(QChar(c));
            const char16_t lower = (c >= u'A' && c <= u'Z') ? char16_t(c | 0x20) : c;
            // Sounds ignore case while characters keep it: 'B' has the sound 'a:b'. The prefix
            // keeps a letter from matching a Han syllable, which phoneticRuns marks with 'h:'.
            sounds[c] = QStringLiteral("a:") + QChar(lower);
        }
    }

    static const ASCIIUnitStrings& table()
    {
        // Built once, on first use; C++ makes the initialisation of a local static thread-safe.
        static const ASCIIUnitStrings strings;
        return strings;
    }
};

bool isControlOrFormat(char32_t c)
{
    return UnicodeProperties::isControl(c) || UnicodeProperties::isFormat(c);
}

// Only this policy allows two-character cores, spelled-out acronyms and phonetic matching. The
// plain comparison comes first, and canonical equality is tried only when it fails.
bool isGlossaryPolicy(const QString& policyVersion)
{
    return policyVersion == Reviser::kGlossaryPolicyVersion
        || Normalization::canonicallyEqual(policyVersion, Reviser::kGlossaryPolicyVersion);
}

// A stretch of touching letters and numbers. Character indices are inclusive at both ends and
// index the analysed list, the range is in UTF-16 units, and characterCount is counted before
// folding.
struct Component {
    qsizetype firstChar = 0;
    qsizetype lastChar = 0;
    TextRange range;
    QString core;
    qsizetype characterCount = 0;
    bool isASCIIAlphanumeric = true;
    bool isSingleASCIIAlphanumeric() const { return isASCIIAlphanumeric && characterCount == 1; }
};
using ComponentRun = QList<Component>;

// Cuts the text into runs of components with nothing but dots and plain white space between them:
// 'U.S. A, Node.js' gives one run of 'u', 's', 'a' and another of 'node', 'js'. Any other
// character, such as a comma or line break, ends the run, so no separator match can reach over it.
QList<ComponentRun> componentRuns(QStringView text, const QList<Char>& chars)
{
    QList<ComponentRun> runs;
    ComponentRun current;
    const auto finish = [&] {
        if (!current.isEmpty())
            runs.append(std::move(current));
        current = {};
    };
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const Char& c = chars[i];
        if (c.isLetterOrNumber()) {
            Component component;
            component.firstChar = i;
            while (i < chars.size() && chars[i].isLetterOrNumber()) {
                appendFolded(component.core, text, chars[i]);
                ++component.characterCount;
                component.isASCIIAlphanumeric
                    = component.isASCIIAlphanumeric && chars[i].isASCIIAlphanumeric();
                ++i;
            }
            // Steps back to the last character of the component, because the loop header advances
            // again.
            --i;
            component.lastChar = i;
            component.range = TextRange::fromBounds(chars[component.firstChar].start, chars[i].end);
            current.append(std::move(component));
        } else if (!c.isDot() && !c.isPlainWhitespace()) {
            finish();
        }
    }
    finish();
    return runs;
}

// The indices of the first and last component are both inclusive. All three indices stay -1 for
// matches that do not come from component runs.
struct Candidate {
    qsizetype runIndex = -1;
    qsizetype startComponent = -1;
    qsizetype endComponent = -1;
    TextRange sourceRange;
    QString source;
    QString replacement;
    bool allComponentsAreASCIIAlphanumeric = false;
    Reviser::EditReason reason = Reviser::EditReason::exactGlossarySeparatorMatch;
};

// Tries sequences of two or more neighbouring components and looks up their joined cores. With the
// term 'DataGrid', the text 'Data Grid' joins to 'datagrid' with 8 characters, matches, and yields
// the term for the whole range including the space.
QList<Candidate> separatorCandidates(QStringView text, const QList<Char>& chars,
    const QList<ComponentRun>& runs, const Reviser::GlossarySnapshot& snapshot)
{
    QList<Candidate> candidates;
    if (snapshot.uniqueEntriesByCore.isEmpty())
        return candidates;
    for (qsizetype r = 0; r < runs.size(); ++r) {
        const ComponentRun& run = runs[r];
        if (run.size() < 2)
            continue;
        for (qsizetype s = 0; s < run.size(); ++s) {
            QString core;
            qsizetype count = 0;
            bool allASCII = true;
            for (qsizetype e = s; e < run.size(); ++e) {
                if (e > s) {
                    bool sawDot = false;
                    bool gapOK = run[e].firstChar > run[e - 1].lastChar + 1;
                    for (qsizetype g = run[e - 1].lastChar + 1; gapOK && g < run[e].firstChar; ++g) {
                        sawDot = sawDot || chars[g].isDot();
                        gapOK = chars[g].isDot() || chars[g].isPlainWhitespace();
                    }
                    if (!gapOK)
                        break;
                    // 'U.S.A' may be joined; 'Node.js' may not.
                    if (sawDot
                        && !(run[e - 1].isSingleASCIIAlphanumeric() && run[e].isSingleASCIIAlphanumeric()))
                        break;
                }
                core += run[e].core;
                count += run[e].characterCount;
                allASCII = allASCII && run[e].isASCIIAlphanumeric;
                // The count only grows as components are added, so no longer sequence from this
                // start can match either.
                if (count > snapshot.maximumCoreCharacters)
                    break;
                // A lone component has no separator to remove.
                if (e == s)
                    continue;
                const auto found = snapshot.uniqueEntriesByCore.constFind(core);
                // Two-character cores may be in the index, but are left to shortAcronymCandidates,
                // which applies its own checks to the text around the match.
                if (found == snapshot.uniqueEntriesByCore.cend() || found->coreCharacterCount < 3
                    || found->coreCharacterCount != count)
                    continue;
                const TextRange range = TextRange::fromBounds(run[s].range.location, run[e].range.end());
                const QString source = text.mid(range.location, range.length).toString();
                // A term that itself contains the separator and is already written this way needs
                // no edit.
                if (Normalization::canonicallyEqual(source, found->term))
                    continue;
                candidates.append(Candidate { r, s, e, range, source, found->term, allASCII,
                    Reviser::EditReason::exactGlossarySeparatorMatch });
            }
        }
    }
    return candidates;
}

// Overlapping candidates are settled only by a single candidate containing
// all the others of its group; otherwise the whole group is dropped.
QSet<qsizetype> rejectedCandidateIndicesResolvingContainment(const QList<Candidate>& candidates)
{
    QSet<qsizetype> rejected;
    if (candidates.size() < 2)
        return rejected;
    // Empty ranges overlap nothing, so they never join a group.
    QList<qsizetype> order;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (!candidates[i].sourceRange.isEmpty())
            order.append(i);
    }
    std::ranges::stable_sort(order, [&](qsizetype a, qsizetype b) {
        return candidates[a].sourceRange.location < candidates[b].sourceRange.location;
    });
    qsizetype i = 0;
    while (i < order.size()) {
        // Collects a chain of overlapping ranges. The bound is strict, so 0-5 and 5-9 only touch
        // and stay apart, while 0-5, 3-9 and 8-12 form one group although the first and last do
        // not meet.
        QList<qsizetype> group { order[i] };
        qsizetype groupEnd = candidates[order[i]].sourceRange.end();
        qsizetype j = i + 1;
        while (j < order.size() && candidates[order[j]].sourceRange.location < groupEnd) {
            group.append(order[j]);
            groupEnd = std::max(groupEnd, candidates[order[j]].sourceRange.end());
            ++j;
        }
        i = j;
        if (group.size() < 2)
            continue;
        const qsizetype start = candidates[group.first()].sourceRange.location;
        QList<qsizetype> containers;
        for (qsizetype member : group) {
            const TextRange& range = candidates[member].sourceRange;
            // The sort puts the smallest start first, so a container spans from it to groupEnd. Of
            // 0-5 and 0-9 the second wins; 0-5 and 3-9 have no container and both go; two equal
            // ranges are two containers and both go as well. What survives never overlaps.
            if (range.location == start && range.end() == groupEnd)
                containers.append(member);
        }
        for (qsizetype member : group) {
            if (containers.size() != 1 || member != containers.first())
                rejected.insert(member);
        }
    }
    return rejected;
}

// A match that is only part of a spelled-out sequence ('A B C D') is dropped.
void rejectPartialSingleCharacterEnumerations(
    const QList<Candidate>& candidates, const QList<ComponentRun>& runs, QSet<qsizetype>& rejected)
{
    // Matches that follow each other directly are judged as one chain. With 'ABC' and 'DEF' as
    // terms, 'A B C D E F' keeps both, because the chain reaches both ends of the run; with 'ABC'
    // alone, the lone 'D' after it rejects the match.
    std::map<qsizetype, QList<qsizetype>> byRun;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (!rejected.contains(i) && candidates[i].allComponentsAreASCIIAlphanumeric)
            byRun[candidates[i].runIndex].append(i);
    }
    for (auto& [runIndex, members] : byRun) {
        const ComponentRun& run = runs[runIndex];
        std::ranges::stable_sort(members, [&](qsizetype a, qsizetype b) {
            return candidates[a].startComponent < candidates[b].startComponent;
        });
        qsizetype begin = 0;
        while (begin < members.size()) {
            qsizetype end = begin + 1;
            while (end < members.size()
                && candidates[members[end]].startComponent == candidates[members[end - 1]].endComponent + 1)
                ++end;
            const qsizetype before = candidates[members[begin]].startComponent - 1;
            const qsizetype after = candidates[members[end - 1]].endComponent + 1;
            const bool loneBefore = before >= 0 && run[before].isSingleASCIIAlphanumeric();
            const bool loneAfter = after < run.size() && run[after].isSingleASCIIAlphanumeric();
            if (loneBefore || loneAfter) {
                for (qsizetype k = begin; k < end; ++k)
                    rejected.insert(members[k]);
            }
            begin = end;
        }
    }
}

// ASCII only, and case matters: 'AI' qualifies, 'Ai' and 'ai' do not.
bool isTwoCapitalLetters(const QString& term)
{
    return term.size() == 2 && term[0] >= u'A' && term[0] <= u'Z' && term[1] >= u'A' && term[1] <= u'Z';
}

// Finds two letters written apart, such as 'A I' or 'A.I.', that spell a two-capital term. A dot
// between the letters is evidence enough; spaces alone need Chinese or a number next to the match,
// because 'a' and 'I' are also ordinary words.
QList<Candidate> shortAcronymCandidates(
    QStringView text, const QList<Char>& chars, const Reviser::GlossarySnapshot& snapshot)
{
    QList<Candidate> candidates;
    QHash<QString, QString> acronyms;
    for (auto it = snapshot.uniqueEntriesByCore.cbegin(); it != snapshot.uniqueEntriesByCore.cend(); ++it) {
        if (isTwoCapitalLetters(it->term))
            acronyms.insert(it.key(), it->term);
    }
    if (acronyms.isEmpty())
        return candidates;
    const qsizetype n = chars.size();
    const auto hanOrNumber
        = [&](qsizetype k) { return k >= 0 && k < n && (chars[k].isHan() || chars[k].isNumber()); };
    const auto asciiLetter = [&](qsizetype k) { return k >= 0 && k < n && chars[k].isASCIILetter(); };
    for (qsizetype i = 0; i < n; ++i) {
        if (!chars[i].isASCIILetter())
            continue;
        // The first letter must not continue a word or a dotted sequence, as the 'S' in 'U.S.A'
        // does.
        if (i > 0 && (chars[i - 1].isASCIILetter() || chars[i - 1].isDot()))
            continue;
        qsizetype j = i + 1;
        bool sawDot = false;
        while (j < n && (chars[j].isDot() || chars[j].isPlainWhitespace())) {
            sawDot = sawDot || chars[j].isDot();
            ++j;
        }
        // At least one dot or space must lie between the letters, so a joined 'ai' is left alone.
        if (j >= n || j < i + 2 || !chars[j].isASCIILetter())
            continue;
        QString key;
        appendFolded(key, text, chars[i]);
        appendFolded(key, text, chars[j]);
        const auto found = acronyms.constFind(key);
        if (found == acronyms.cend())
            continue;
        if (asciiLetter(j + 1))
            continue; // 'A Ice' is no acronym
        // The closing dot belongs to the dotted spelling, so 'A.I.' becomes 'AI' without a dot
        // left over.
        qsizetype matchEnd = j + 1;
        if (sawDot && matchEnd < n && chars[matchEnd].isDot())
            ++matchEnd;
        qsizetype following = matchEnd;
        while (following < n && chars[following].isPlainWhitespace())
            ++following;
        if (following >= n)
            following = -1;
        if (!sawDot) {
            // Letters apart by spaces only count beside Chinese or numbers,
            // and never inside a spelled-out letter sequence.
            qsizetype before = i - 1;
            while (before >= 0 && chars[before].isPlainWhitespace())
                --before;
            if (!hanOrNumber(before) && !hanOrNumber(following))
                continue;
            // A neighbouring letter standing alone means a longer spelling: in 'B A I 3' the 'B'
            // rules out 'AI', while a whole word before the match does not.
            if (asciiLetter(before) && (before == 0 || !asciiLetter(before - 1)))
                continue;
            if (asciiLetter(following) && !asciiLetter(following + 1))
                continue;
        }
        // White space before a following Han character or number goes into the range: in '用 A I 写'
        // the match runs from 2 to 6, and the text becomes '用 AI写'.
        const qsizetype end = hanOrNumber(following) ? chars[following].start : chars[matchEnd - 1].end;
        const TextRange range = TextRange::fromBounds(chars[i].start, end);
        candidates.append(Candidate { -1, -1, -1, range, text.mid(range.location, range.length).toString(),
            *found, false, Reviser::EditReason::exactGlossarySeparatorMatch });
    }
    return candidates;
}

bool isASCIIUnit(const Reviser::PhoneticUnit& unit)
{
    return unit.sound && unit.sound->startsWith(u"a:");
}

// Slides windows of the indexed lengths over each phonetic run and looks up their signatures.
// Windows count units, not UTF-16 offsets, so white space inside the text does not change a
// window's length.
QList<Candidate> phoneticCandidates(
    QStringView text, const Reviser::GlossarySnapshot& snapshot, const ASRPronunciationLexicon& lexicon)
{
    QList<Candidate> candidates;
    if (snapshot.uniquePhoneticEntries.isEmpty())
        return candidates;
    QList<qsizetype> lengths(snapshot.phoneticCoreLengths.cbegin(), snapshot.phoneticCoreLengths.cend());
    std::ranges::sort(lengths);
    for (const Reviser::PhoneticRun& run : Reviser::phoneticRuns(text, lexicon)) {
        const qsizetype size = run.size();
        for (qsizetype l = 0; l < size; ++l) {
            // A window never starts inside a run of touching ASCII letters and digits.
            if (l > 0 && isASCIIUnit(run[l]) && isASCIIUnit(run[l - 1])
                && run[l - 1].range.end() == run[l].range.location)
                continue;
            for (qsizetype b : lengths) {
                if (b <= 0)
                    continue;
                // Lengths are sorted upwards, so once one does not fit, the longer ones do not
                // either.
                if (l + b > size)
                    break;
                const qsizetype last = l + b - 1;
                // Nor does a window end inside such a stretch: one that stops on the 'I' of 'AIR'
                // is skipped.
                if (last + 1 < size && isASCIIUnit(run[last + 1]) && isASCIIUnit(run[last])
                    && run[last].range.end() == run[last + 1].range.location)
                    continue;
                const std::optional<QString> signature = Reviser::phoneticSignature(
                    std::span<const Reviser::PhoneticUnit>(run.constData() + l, b));
                if (!signature)
                    continue;
                const auto found = snapshot.uniquePhoneticEntries.constFind(*signature);
                if (found == snapshot.uniquePhoneticEntries.cend())
                    continue;
                const TextRange range = TextRange::fromBounds(run[l].range.location, run[last].range.end());
                const QString source = text.mid(range.location, range.length).toString();
                std::optional<Reviser::FoldedCore> sourceCore = Reviser::foldedCore(source);
                std::optional<Reviser::FoldedCore> termCore = Reviser::foldedCore(found->term);
                if (sourceCore && sourceCore->characterCount == 0)
                    sourceCore.reset();
                if (termCore && termCore->characterCount == 0)
                    termCore.reset();
                // The text already says the term.
                if (sourceCore.has_value() == termCore.has_value()
                    && (!sourceCore || sourceCore->text == termCore->text))
                    continue;
                candidates.append(Candidate { -1, -1, -1, range, source, found->term, false,
                    Reviser::EditReason::exactGlossaryPhoneticMatch });
            }
        }
    }
    return candidates;
}

// Rejected indices refer to the list as passed in, so a set must not be reused once the list has
// been compacted.
QList<Candidate> withoutRejected(const QList<Candidate>& candidates, const QSet<qsizetype>& rejected)
{
    QList<Candidate> kept;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (!rejected.contains(i))
            kept.append(candidates[i]);
    }
    return kept;
}

} // namespace

// These strings are written to JSON and read back by the function below, so changing one makes
// edits stored with the old spelling unreadable. The return after the switch serves values outside
// the enumeration.
QString toString(DeterministicTranscriptReviser::EditReason reason)
{
    switch (reason) {
    case DeterministicTranscriptReviser::EditReason::exactGlossarySeparatorMatch:
        return QStringLiteral("exact_glossary_separator_match");
    case DeterministicTranscriptReviser::EditReason::exactGlossaryPhoneticMatch:
        return QStringLiteral("exact_glossary_phonetic_match");
    }
    return QStringLiteral("exact_glossary_separator_match");
}

std::optional<DeterministicTranscriptReviser::EditReason> deterministicEditReasonFromString(QStringView raw)
{
    // Goes through toString, so the spelling lives in one place; a new reason has to be added to
    // this list as well.
    for (auto reason : { DeterministicTranscriptReviser::EditReason::exactGlossarySeparatorMatch,
             DeterministicTranscriptReviser::EditReason::exactGlossaryPhoneticMatch }) {
        if (toString(reason) == raw)
            return reason;
    }
    return std::nullopt;
}

// Offset and length are UTF-16 units of the text before revision.
QJsonObject DeterministicTranscriptReviser::Edit::toJson() const
{
    return QJsonObject {
        { QStringLiteral("source"), source },
        { QStringLiteral("replacement"), replacement },
        { QStringLiteral("sourceUTF16Offset"), sourceUTF16Offset },
        { QStringLiteral("sourceUTF16Length"), sourceUTF16Length },
        { QStringLiteral("reason"), toString(reason) },
        { QStringLiteral("policyVersion"), policyVersion },
    };
}

std::optional<DeterministicTranscriptReviser::Edit> DeterministicTranscriptReviser::Edit::fromJson(
    const QJsonObject& object)
{
    const JsonReader reader(object);
    auto source = reader.required<QString>(u"source");
    auto replacement = reader.required<QString>(u"replacement");
    auto offset = reader.required<qint64>(u"sourceUTF16Offset");
    auto length = reader.required<qint64>(u"sourceUTF16Length");
    auto reason = reader.requiredEnum(
        u"reason", [](const QString& raw) { return deterministicEditReasonFromString(raw); });
    auto policyVersion = reader.required<QString>(u"policyVersion");
    // One bad field drops the whole edit, an unknown reason included.
    if (!source || !replacement || !offset || !length || !reason || !policyVersion)
        return std::nullopt;
    return Edit { *source, *replacement, *offset, *length, *reason, *policyVersion };
}

// Keeps letters and numbers, folded, and skips dots and plain white space: 'Node.js' gives
// 'nodejs' with 6 characters. A character such as '+' gives nothing, so 'C++' has no core; empty
// text gives a core of 0 characters, which callers must tell apart from no core.
std::optional<DeterministicTranscriptReviser::FoldedCore> DeterministicTranscriptReviser::foldedCore(
    QStringView text)
{
    FoldedCore core;
    for (const Char& c : analyse(text)) {
        if (c.isLetterOrNumber()) {
            appendFolded(core.text, text, c);
            ++core.characterCount;
        } else if (!c.isDot() && !c.isPlainWhitespace()) {
            return std::nullopt;
        }
    }
    return core;
}

// Collapses each inner stretch of white space to one space, which counts towards the limit: 'red
// fox' becomes 'red fox' with 7 characters. A term that is too long or holds a control or format
// character is refused as a whole, not shortened or repaired.
std::optional<QString> DeterministicTranscriptReviser::sanitizeTerm(QStringView term)
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(term);
    if (trimmed.isEmpty())
        return std::nullopt;
    QString output;
    output.reserve(trimmed.size());
    qsizetype characters = 0;
    bool spacePending = false;
    for (const Char& c : analyse(trimmed)) {
        const QStringView character = QStringView(trimmed).mid(c.start, c.end - c.start);
        // White space is tested first because tabs and line breaks are also control characters and
        // would otherwise reject the term.
        if (c.isWhitespace()) {
            spacePending = true;
            continue;
        }
        if (UnicodeProperties::containsScalar(character, isControlOrFormat))
            return std::nullopt;
        if (spacePending && !output.isEmpty()) {
            output += u' ';
            ++characters;
        }
        spacePending = false;
        output += character;
        if (++characters > kMaximumTermCharacters)
            return std::nullopt;
    }
    // Pieces were appended one by one, so composition runs on the finished string.
    output = Normalization::nfc(output);
    if (output.isEmpty())
        return std::nullopt;
    return output;
}

DeterministicTranscriptReviser::GlossarySnapshot::GlossarySnapshot() : policyVersion(kGlossaryPolicyVersion)
{
}

// Only Han terms can have a phonetic entry; others never load the lexicon.
static bool needsLexicon(const QStringList& terms, const QString& policy)
{
    return isGlossaryPolicy(policy) && std::ranges::any_of(terms, [](const QString& term) {
        return UnicodeProperties::containsScalar(term, ASRPronunciationLexicon::isHanScalar);
    });
}

// Looks at the raw terms to choose the lexicon, then hands over to the constructor below; without
// Han, or under another policy, it passes one that is unavailable.
DeterministicTranscriptReviser::GlossarySnapshot::GlossarySnapshot(
    const QStringList& input, const QString& policy)
    : GlossarySnapshot(input, policy,
        needsLexicon(input, policy) ? ASRPronunciationResources::lexicon()
                                    : ASRPronunciationLexicon::unavailable())
{
}

DeterministicTranscriptReviser::GlossarySnapshot::GlossarySnapshot(
    const QStringList& input, const QString& policy, const ASRPronunciationLexicon& lexicon)
    : policyVersion(policy)
{
    // Spellings that fold alike are one term, written as the first of them in
    // code-point order ('IPHONE' before 'iPhone').
    QHash<QString, QString> representatives;
    for (const QString& raw : input) {
        const std::optional<QString> term = sanitizeTerm(raw);
        if (!term)
            continue;
        const QString key = TextFolding::folded(*term, kFold);
        auto found = representatives.find(key);
        if (found == representatives.end())
            representatives.insert(key, *term);
        else if (CodePointOrder::compare(*term, *found) < 0)
            *found = *term;
    }
    // Hash order is not stable, so sorting gives the same list for the same set of terms.
    terms = QStringList(representatives.cbegin(), representatives.cend());
    std::ranges::stable_sort(terms, CodePointOrder {});

    const bool glossaryPolicy = isGlossaryPolicy(policyVersion);
    // Two characters are enough only where shortAcronymCandidates runs, since separatorCandidates
    // asks for at least three.
    const qsizetype minimumCore = glossaryPolicy ? 2 : 3;
    QHash<QString, QList<TermEntry>> byCore;
    for (const QString& term : std::as_const(terms)) {
        const std::optional<FoldedCore> core = foldedCore(term);
        if (!core || core->characterCount < minimumCore)
            continue;
        byCore[core->text].append(TermEntry { term, core->text, core->characterCount });
    }
    for (auto it = byCore.cbegin(); it != byCore.cend(); ++it) {
        // 'Node.js' and 'Node JS' are different terms with the same core 'nodejs', so neither can
        // be chosen and both stay out of the index.
        if (it->size() != 1)
            continue;
        uniqueEntriesByCore.insert(it.key(), it->first());
        maximumCoreCharacters = std::max(maximumCoreCharacters, it->first().coreCharacterCount);
    }

    if (!glossaryPolicy)
        return;
    QHash<QString, QList<TermEntry>> bySignature;
    for (const QString& term : std::as_const(terms)) {
        // The entry type is reused here, with the signature in place of the core and the unit
        // count in place of the character count.
        if (const std::optional<RepairDescriptor> descriptor = phoneticDescriptor(term, lexicon))
            bySignature[descriptor->signature].append(
                TermEntry { term, descriptor->signature, descriptor->unitCount });
    }
    for (auto it = bySignature.cbegin(); it != bySignature.cend(); ++it) {
        // Terms that sound alike are left out, just as with shared cores; each length recorded is
        // a window size for phoneticCandidates.
        if (it->size() != 1)
            continue;
        uniquePhoneticEntries.insert(it.key(), it->first());
        phoneticCoreLengths.insert(it->first().coreCharacterCount);
    }
}

QList<DeterministicTranscriptReviser::PhoneticRun> DeterministicTranscriptReviser::phoneticRuns(
    QStringView text)
{
    return phoneticRuns(text, ASRPronunciationResources::lexicon());
}

// Units are Han characters and ASCII letters or digits. Plain white space is passed over, while
// any other character, dots included, ends the run. An invalid lexicon gives no runs, which turns
// phonetic matching off.
QList<DeterministicTranscriptReviser::PhoneticRun> DeterministicTranscriptReviser::phoneticRuns(
    QStringView text, const ASRPronunciationLexicon& lexicon)
{
    QList<PhoneticRun> runs;
    if (!lexicon.isValid())
        return runs;
    PhoneticRun current;
    // The lexicon reads Han one character at a time, so a stretch has a
    // reading exactly when each of its characters has one syllable; each
    // distinct character is asked once per text.
    QHash<QString, std::optional<QString>> syllables;
    const auto syllableOf = [&](const QString& character) -> const std::optional<QString>& {
        auto found = syllables.find(character);
        if (found == syllables.end()) {
            const QList<ASRPronunciationLexicon::Pronunciation> readings = lexicon.pronunciations(character);
            std::optional<QString> syllable;
            // A character with several readings, or none, is cached as having no syllable.
            if (readings.size() == 1 && readings.first().size() == 1)
                syllable = QStringLiteral("h:") + readings.first().first();
            found = syllables.insert(character, syllable);
        }
        return *found;
    };
    const auto finish = [&] {
        if (current.isEmpty())
            return;
        // A stretch of Han units is read as a whole: one character without
        // a syllable leaves the whole stretch silent.
        qsizetype k = 0;
        while (k < current.size()) {
            if (current[k].sound) {
                ++k;
                continue;
            }
            // The stretch reaches up to the next ASCII unit or the end of the run. Sounds are
            // filled in only after the whole stretch has proved readable, so a partly readable one
            // stays untouched.
            qsizetype end = k;
            bool readable = true;
            while (end < current.size() && !current[end].sound) {
                readable = readable && syllableOf(current[end].character).has_value();
                ++end;
            }
            for (qsizetype u = k; readable && u < end; ++u)
                current[u].sound = *syllableOf(current[u].character);
            k = end;
        }
        runs.append(std::move(current));
        current = {};
    };
    // Han units start without a sound and ASCII ones always have one, so a
    // unit without a sound inside `finish` is always a Han unit.
    const ASCIIUnitStrings& ascii = ASCIIUnitStrings::table();
    // Keys are views into the text, which outlives the map, so repeated characters share one
    // string.
    QHash<QStringView, QString> hanCharacters;
    for (const Char& c : analyse(text)) {
        if (c.isHan()) {
            const QStringView character = text.mid(c.start, c.end - c.start);
            auto found = hanCharacters.find(character);
            if (found == hanCharacters.end())
                found = hanCharacters.insert(character, character.toString());
            current.append(PhoneticUnit { *found, c.range(), std::nullopt });
        } else if (c.isASCIIAlphanumeric()) {
            current.append(PhoneticUnit { ascii.characters[c.first], c.range(), ascii.sounds[c.first] });
        } else if (!c.isPlainWhitespace()) {
            finish();
        }
    }
    finish();
    return runs;
}

// Joins the unit count and the sounds: two Han units read x and y, followed by 'B', give
// '3:h:x|h:y|a:b'. One silent unit leaves no signature.
std::optional<QString> DeterministicTranscriptReviser::phoneticSignature(std::span<const PhoneticUnit> units)
{
    qsizetype length = 8;
    for (const PhoneticUnit& unit : units) {
        if (!unit.sound)
            return std::nullopt;
        length += unit.sound->size() + 1;
    }
    QString signature;
    signature.reserve(length);
    signature += QString::number(units.size());
    signature += u':';
    bool first = true;
    for (const PhoneticUnit& unit : units) {
        if (!first)
            signature += u'|';
        signature += *unit.sound;
        first = false;
    }
    return signature;
}

std::optional<DeterministicTranscriptReviser::RepairDescriptor>
DeterministicTranscriptReviser::phoneticDescriptor(QStringView term)
{
    // Returns before the shared lexicon is asked for, since a term without Han never qualifies.
    if (!UnicodeProperties::containsScalar(term, ASRPronunciationLexicon::isHanScalar))
        return std::nullopt;
    return phoneticDescriptor(term, ASRPronunciationResources::lexicon());
}

std::optional<DeterministicTranscriptReviser::RepairDescriptor>
DeterministicTranscriptReviser::phoneticDescriptor(QStringView term, const ASRPronunciationLexicon& lexicon)
{
    qsizetype characters = 0;
    qsizetype hanCount = 0;
    qsizetype asciiRuns = 0;
    bool inASCII = false;
    for (const Char& c : analyse(term)) {
        if (c.isWhitespace())
            continue;
        ++characters;
        if (c.isHan()) {
            ++hanCount;
            inASCII = false;
        } else if (c.isASCIIAlphanumeric()) {
            // A stretch of ASCII counts once towards the minimum, however long: '北京25' has 2 Han
            // characters and 1 ASCII run, which makes 3 and passes, while '北京' stops at 2. The
            // unit count is a different number, 4 for '北京25'.
            asciiRuns += inASCII ? 0 : 1;
            inASCII = true;
        } else {
            return std::nullopt;
        }
    }
    // Two-character names are too easily heard in ordinary speech.
    if (hanCount == 0 || hanCount + asciiRuns < 3)
        return std::nullopt;
    const QList<PhoneticRun> runs = phoneticRuns(term, lexicon);
    // The units must cover the term in one run; a line break or an invalid lexicon fails here.
    if (runs.size() != 1 || runs.first().size() != characters)
        return std::nullopt;
    const std::optional<QString> signature = phoneticSignature(runs.first());
    if (!signature)
        return std::nullopt;
    return RepairDescriptor { *signature, characters };
}

DeterministicTranscriptReviser::Result DeterministicTranscriptReviser::revise(
    const QString& text, const GlossarySnapshot& snapshot)
{
    // Without phonetic entries the lexicon is never read.
    static const ASRPronunciationLexicon none = ASRPronunciationLexicon::unavailable();
    if (snapshot.uniquePhoneticEntries.isEmpty())
        return revise(text, snapshot, none);
    return revise(text, snapshot, ASRPronunciationResources::lexicon());
}

DeterministicTranscriptReviser::Result DeterministicTranscriptReviser::revise(
    const QString& text, const GlossarySnapshot& snapshot, const ASRPronunciationLexicon& lexicon)
{
    if (text.isEmpty()
        || (snapshot.uniqueEntriesByCore.isEmpty() && snapshot.uniquePhoneticEntries.isEmpty()))
        return { text, {} };
    const QList<Char> chars = analyse(text);
    const QList<ComponentRun> runs = componentRuns(text, chars);

    // Separator matches are settled among themselves first, because the enumeration check needs
    // their component indices and a list without conflicts.
    QList<Candidate> candidates = separatorCandidates(text, chars, runs, snapshot);
    QSet<qsizetype> rejected = rejectedCandidateIndicesResolvingContainment(candidates);
    rejectPartialSingleCharacterEnumerations(candidates, runs, rejected);
    candidates = withoutRejected(candidates, rejected);
    if (isGlossaryPolicy(snapshot.policyVersion)) {
        candidates += shortAcronymCandidates(text, chars, snapshot);
        candidates += phoneticCandidates(text, snapshot, lexicon);
    }
    // A second pass settles conflicts between the different kinds of match. If a phonetic and a
    // separator match cover exactly the same range, both are dropped.
    candidates = withoutRejected(candidates, rejectedCandidateIndicesResolvingContainment(candidates));
    std::ranges::stable_sort(candidates, [](const Candidate& a, const Candidate& b) {
        return a.sourceRange.location < b.sourceRange.location;
    });
    if (candidates.isEmpty())
        return { text, {} };

    Result result;
    result.text.reserve(text.size());
    qsizetype cursor = 0;
    // Relies on sorted ranges without overlap, so the cursor only moves forward. For 'use Data
    // Grid now' it copies 'use ', appends 'DataGrid', records offset 4 and length 9, and moves to
    // 13; ' now' is copied after the loop. Recorded offsets refer to the input, not to the result.
    for (const Candidate& candidate : std::as_const(candidates)) {
        result.text += QStringView(text).mid(cursor, candidate.sourceRange.location - cursor);
        result.text += candidate.replacement;
        result.edits.append(Edit { candidate.source, candidate.replacement, candidate.sourceRange.location,
            candidate.sourceRange.length, candidate.reason, snapshot.policyVersion });
        cursor = candidate.sourceRange.end();
    }
    result.text += QStringView(text).mid(cursor);
    return result;
}

} // namespace velmora
