/*
 * Takes a model's chatter off both ends of an answer and leaves its middle alone.
 * stripStructureMetaPrefix splits the text into lines, works down from the top until a line passes
 * as content, then up from the bottom for closing pleasantries. The helpers each judge one line,
 * mostly in compact form, where spacing and letter case do not count. The order of the tests
 * matters, since an earlier one can keep a line that a later one would remove. Step budgets bound
 * how much either loop takes away.
 */
#include "VelmoraTrovik/llm/PromptAssembler.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/RegularExpression.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/llm/PromptAssemblerTexts.h"

#include <algorithm>
#include <cstdlib>

namespace velmora {

namespace texts = prompt_texts;

namespace {

// Counts lines removed in the head loop, blank ones included; cutting a prefix off a line costs
// nothing.
constexpr int kHeadStepBudget = 5;
constexpr int kTailStepBudget = 3;
// A line this long (compact) that the source holds is the user's own text;
// below it a line matches an instruction only when equal to one.
constexpr qsizetype kSourceLineMinimum = 8;

QString trimmed(QStringView text)
{
    return TextTrimming::trimmedWhitespacesAndNewlines(text);
}

QString lowercased(QStringView text)
{
    return TextFolding::folded(text, FoldOption::lowercase);
}

// Trimmed, without spaces or ideographic spaces anywhere, lower-cased.
QString compactForm(QStringView text)
{
    // Only these two kinds of space go. Tabs and line breaks inside the text stay, which matters
    // for the compact source: a line can match only within a single source line.
    QString value = trimmed(text);
    value.remove(u' ');
    value.remove(QChar(0x3000));
    return lowercased(value);
}

qsizetype characterCount(QStringView text)
{
    return Graphemes::count(text);
}

bool containsAny(const QString& text, std::initializer_list<const char16_t*> parts)
{
    return std::any_of(parts.begin(), parts.end(),
        [&text](const char16_t* part) { return text.contains(QStringView(part)); });
}

bool isSeparatorCharacter(QChar c)
{
    return c == u'-' || c == u'*' || c == u'_' || c == u'=' || c == QChar(0x2014) || c == QChar(0x2013)
        || c == QChar(0x2500) || c == QChar(0x2501);
}

// Spaces between the marks are ignored, so "- - -" counts, and so does a single "-". An empty line
// counts too, as there is no character to fail the test.
bool isMetaSeparatorLine(const QString& line)
{
    QString value = line;
    value.remove(u' ');
    return std::all_of(value.cbegin(), value.cend(), isSeparatorCharacter);
}

// Only the start is tested, yet the caller drops the whole line, so "Language: English" goes
// together with its value.
bool isLabelLine(const QString& line)
{
    for (QStringView label :
        { u"【语言】", u"【聽寫原文】", u"【听写原文】", u"【Language】", u"【Transcript】" }) {
        if (line.startsWith(label))
            return true;
    }
    const QString lower = lowercased(line);
    for (QStringView label :
        { u"language:", u"language hint:", u"transcript:", u"dictation:", u"dictation transcript:" }) {
        if (lower.startsWith(label))
            return true;
    }
    return false;
}

// Judges the words in front of an acknowledgement marker. With nothing there, the marker opens the
// line and the lead passes.
bool isMetaWrapperLead(const QString& lead)
{
    const QString c = compactForm(lead);
    if (c.isEmpty())
        return true;
    if (containsAny(c, { u"按照您的要求", u"根据您的要求", u"现在我将" }))
        return true;
    if (c.contains(u"我将") && containsAny(c, { u"结构化", u"整理", u"清理" }))
        return true;
    const QString spaced = lowercased(trimmed(lead));
    return containsAny(spaced, { u"i will", u"i've", u"i have" })
        && containsAny(spaced, { u"structur", u"clean", u"process", u"rewrit" });
}

// Tries the markers in list order, looking only at the first place each occurs. A marker in
// mid-sentence is passed over unless the words before it are a wrapper lead. An empty result means
// the marker ended the line; none means no marker applied.
std::optional<QString> stripInlineMetaPrefix(const QString& line)
{
    for (const char16_t* marker : texts::kAcknowledgementMarkers) {
        const QStringView m(marker);
        const qsizetype at = line.indexOf(m, 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        const QString lead = trimmed(QStringView(line).first(at));
        if (lead.isEmpty() || isMetaWrapperLead(lead))
            return trimmed(QStringView(line).mid(at + m.size()));
    }
    return std::nullopt;
}

const RegularExpression& englishWrapperWords()
{
    // Whole words, so "there", "where" or "sphere" do not count as "here".
    static const RegularExpression regex = [] {
        auto compiled = RegularExpression::compile(u"\\b(?:here|below|following)\\b");
        if (!compiled)
            std::abort(); // a fixed pattern
        return *compiled;
    }();
    return regex;
}

// Like the wrapper words, this expects lower-cased text and matches whole words, so "results" or
// "transcripts" do not count.
const RegularExpression& englishWrapperObjects()
{
    static const RegularExpression regex = [] {
        auto compiled = RegularExpression::compile(u"\\b(?:result|transcript|structured|cleaned)\\b");
        if (!compiled)
            std::abort(); // a fixed pattern
        return *compiled;
    }();
    return regex;
}

// Whether the line is a wrapper line, or none when the engine gave up on it.
std::optional<bool> isMetaWrapperLine(const QString& line)
{
    const QString c = compactForm(line);
    if (c.isEmpty())
        return false;
    for (const char16_t* marker : texts::kAcknowledgementMarkers) {
        if (c.contains(compactForm(QStringView(marker))))
            return true;
    }
    // One phrase from each of the three groups is needed, so a sentence that merely mentions a
    // request is not taken for a wrapper.
    if (containsAny(c, { u"按照您的要求", u"根据您的要求" })
        && containsAny(c, { u"结构化", u"整理", u"清理", u"改写" })
        && containsAny(c, { u"以下", u"结果", u"正文", u"文本" }))
        return true;
    const QString spaced = lowercased(trimmed(line));
    const auto word = englishWrapperWords().contains(spaced);
    if (!word)
        return std::nullopt;
    // Both a wrapper word and an object are needed: "Below is the cleaned text" has "below" and
    // "cleaned", while "We met here" has no object and stays.
    if (!*word)
        return false;
    const auto object = englishWrapperObjects().contains(spaced);
    if (!object)
        return std::nullopt;
    return *object;
}

const RegularExpression& protocolLineRegex()
{
    static const RegularExpression regex = [] {
        // Expects upper-cased text. "- [C12]: TEXT" matches, as bullet, bracket and "#" are
        // optional, but "C3 TEXT" does not, because a colon, bar or dash must follow the number.
        auto compiled = RegularExpression::compile(
            u"^(?:[-*\u2022]\\s*)?(?:\\[\\s*)?C\\s*#?\\s*[0-9]+\\s*\\]?\\s*[:|\u2014\u2013-]");
        if (!compiled)
            std::abort(); // a fixed pattern
        return *compiled;
    }();
    return regex;
}

// Whether the line is answer content in a machine protocol, or none when
// the engine gave up on it.
std::optional<bool> isMachineProtocolPayloadLine(const QString& line)
{
    const QString value = trimmed(line);
    // This one must match exactly, in capitals; the forms below are compared in upper case, so
    // "Select: 2" counts as well.
    if (value == u"NO_NEW_POINT")
        return true;
    const QString upper = value.toUpper();
    const auto protocol = protocolLineRegex().contains(upper);
    if (!protocol)
        return std::nullopt;
    if (*protocol)
        return true;
    for (QStringView prefix :
        { u"SELECT:", u"TYPE:", u"POINT:", u"DETAIL:", u"SOURCE:", u"SOURCES:", u"REVISION#" }) {
        if (upper.startsWith(prefix))
            return true;
    }
    return false;
}

QStringList instructionFragments(const QString& text)
{
    QStringList fragments;
    QString current;
    auto flush = [&] {
        const QString piece = trimmed(current);
        // Very short pieces would match ordinary headings, so they are not collected.
        if (characterCount(piece) >= 6)
            fragments.append(piece);
        current.clear();
    };
    for (QChar c : text) {
        // A full stop does not split, so an English line with several sentences stays one fragment
        // unless it holds a semicolon.
        if (c == u'。' || c == u'！' || c == u'？' || c == u'；' || c == u';' || c == u'\n')
            flush();
        else
            current.append(c);
    }
    flush();
    return fragments;
}

// The compact fragments of the two base instruction texts, at least 6 long.
const QStringList& baseInstructionFragments()
{
    static const QStringList fragments = [] {
        QStringList all;
        // The caller is not told which repair caution the prompt carried, so both variants are
        // collected. Lines common to both occur twice, which does not change a match.
        for (bool weak : { false, true }) {
            for (const QString& fragment : instructionFragments(PromptAssembler::baseInstructions(weak))) {
                const QString g = compactForm(fragment);
                // Measured again because compacting shortens: "a b c d" has 7 characters before
                // and 4 after.
                if (characterCount(g) >= 6)
                    all.append(g);
            }
        }
        return all;
    }();
    return fragments;
}

// A line repeats an instruction when it holds one, or, being long enough,
// is held by one; a short line only when it equals one, so a plain heading
// such as "Topic" stays.
bool isInstructionEchoLine(const QString& line, const std::optional<StructureMode>& mode)
{
    const QString n = compactForm(line);
    const qsizetype length = characterCount(n);
    if (length <= 3)
        return false;
    const bool longLine = length >= kSourceLineMinimum;
    for (const char16_t* fingerprint : texts::kInstructionFingerprints) {
        const QString f = compactForm(QStringView(fingerprint));
        if (characterCount(f) < 4)
            continue;
        // A fingerprint inside the line counts at any length above 3, whereas a fragment inside it
        // counts only from 8 characters on. A 7-character line around a 6-character fragment
        // therefore stays.
        if (n.contains(f) || n == f || (longLine && f.contains(n)))
            return true;
    }
    auto matchesFragment
        = [&](const QString& g) { return n == g || (longLine && (g.contains(n) || n.contains(g))); };
    for (const QString& g : baseInstructionFragments()) {
        if (matchesFragment(g))
            return true;
    }
    if (mode) {
        for (const QString& fragment : instructionFragments(mode->systemPrompt)) {
            const QString g = compactForm(fragment);
            if (characterCount(g) >= 6 && matchesFragment(g))
                return true;
        }
    }
    return false;
}

std::optional<QString> stripInlineMetaSuffix(const QString& line)
{
    const QString c = compactForm(line);
    for (const char16_t* pleasantry : texts::kClosingPleasantries) {
        const QString p = compactForm(QStringView(pleasantry));
        // The search starts at the second character, since a pleasantry that opens the line has no
        // text in front of it to keep. The caller then removes the whole line.
        if (c.indexOf(p, 1) < 1)
            continue;
        // The cut has to be made in the original line, as positions in the compact form differ.
        // All from the pleasantry on is dropped.
        const qsizetype at = line.indexOf(QStringView(pleasantry), 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        const QString head = trimmed(QStringView(line).first(at));
        if (!head.isEmpty())
            return head;
    }
    return std::nullopt;
}

bool isPleasantryLine(const QString& line)
{
    const QString c = compactForm(line);
    for (const char16_t* pleasantry : texts::kClosingPleasantries) {
        if (c.contains(compactForm(QStringView(pleasantry))))
            return true;
    }
    const QString spaced = lowercased(trimmed(line));
    return spaced.startsWith(u"hope this helps") || spaced.startsWith(u"let me know");
}

QStringList splitLines(const QString& text)
{
    QString value = text;
    // Pairs are replaced first; otherwise "a\r\nb" would split into three lines with an empty one
    // between, and blank lines use up head steps.
    value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    value.replace(u'\r', u'\n');
    value.replace(QChar(0x2028), u'\n');
    value.replace(QChar(0x2029), u'\n');
    value.replace(QChar(0x85), u'\n');
    return value.split(u'\n');
}

bool isBlank(const QString& line)
{
    return TextTrimming::isBlank(line);
}

} // namespace

QString PromptAssembler::stripStructureMetaPrefix(const QString& text,
    const std::optional<StructureMode>& mode, const std::optional<QString>& sourceTranscript)
{
    // Analysis answers return before any line is judged, so their JSON or protocol lines cannot be
    // mistaken for chatter.
    if (mode && isAnalysisMode(mode->id))
        return trimmed(text);

    QStringList lines = splitLines(text);
    const std::optional<QString> source
        = sourceTranscript ? std::optional(compactForm(*sourceTranscript)) : std::nullopt;
    auto isSourceLine = [&source](const QString& line) {
        if (!source)
            return false;
        const QString c = compactForm(line);
        // Shorter lines are not protected, because a few characters turn up in a long transcript
        // by chance.
        return characterCount(c) >= kSourceLineMinimum && source->contains(c);
    };

    int steps = 0;
    bool stripped = false;
    while (steps < kHeadStepBudget) {
        bool outOfSteps = false;
        // Five leading blank lines use up the whole budget, and no text line is then examined; the
        // final trim still removes any blanks left.
        while (!lines.isEmpty() && isBlank(lines.front())) {
            lines.removeFirst();
            if (++steps >= kHeadStepBudget) {
                outOfSteps = true;
                break;
            }
        }
        if (outOfSteps || lines.isEmpty())
            break;
        const QString line = trimmed(lines.front());
        if (isLabelLine(line)) {
            lines.removeFirst();
            ++steps;
            stripped = true;
            continue;
        }
        // Stands before the tests below, so a line the speaker dictated is not taken for a wrapper
        // or an echoed instruction.
        if (isSourceLine(line))
            break;
        if (const std::optional<QString> rest = stripInlineMetaPrefix(line)) {
            stripped = true;
            if (!rest->isEmpty()) {
                // The rest of the line is judged again from the top, as it may hold another
                // marker. No step is counted, so the loop ends only because each marker shortens
                // the line; an empty marker would keep it running.
                lines.front() = *rest;
            } else {
                lines.removeFirst();
                ++steps;
            }
            continue;
        }
        // A rule counts as scaffolding only after something was removed above it. With "Language:
        // English" and then "---", two steps are used and the next line is examined; a "---" at
        // the very top is not taken here.
        if (stripped && isMetaSeparatorLine(line)) {
            lines.removeFirst();
            ++steps;
            continue;
        }
        // The user's own words are left alone: a line the engine gave up on
        // is kept, and so is everything after it, as after a line that is
        // answer content.
        const std::optional<bool> wrapper = isMetaWrapperLine(line);
        if (!wrapper)
            break;
        if (*wrapper) {
            lines.removeFirst();
            ++steps;
            stripped = true;
            continue;
        }
        // Asked before the echo test, so a protocol line such as "POINT: ..." stays even when the
        // mode's prompt contains the same words.
        const std::optional<bool> payload = isMachineProtocolPayloadLine(line);
        if (!payload || *payload)
            break;
        if (isInstructionEchoLine(line, mode)) {
            lines.removeFirst();
            ++steps;
            stripped = true;
            continue;
        }
        break;
    }
    // Clears what separated the chatter from the answer, outside the budget. An answer from which
    // nothing was removed keeps a rule at its start.
    if (stripped) {
        while (!lines.isEmpty() && (isBlank(lines.front()) || isMetaSeparatorLine(lines.front())))
            lines.removeFirst();
    }

    auto dropTrailingBlanks = [&lines] {
        while (!lines.isEmpty() && isBlank(lines.back()))
            lines.removeLast();
    };
    // Each pass removes or shortens one line. A shortened line is looked at again in the next
    // pass, so two pleasantries in a row can both go.
    for (int pass = 0; pass < kTailStepBudget; ++pass) {
        dropTrailingBlanks();
        if (lines.isEmpty())
            break;
        const QString last = lines.back();
        if (isSourceLine(last) || !isPleasantryLine(last))
            break;
        // Text in front of the pleasantry is kept; the line is removed only when no such text is
        // found.
        if (const std::optional<QString> head = stripInlineMetaSuffix(last)) {
            lines.back() = trimmed(*head);
        } else {
            lines.removeLast();
            dropTrailingBlanks();
        }
    }
    return trimmed(lines.join(u'\n'));
}

} // namespace velmora
