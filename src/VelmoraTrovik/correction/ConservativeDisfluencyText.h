/*
 * Splits a string once into grapheme clusters, so that rules can index whole characters, and keeps
 * the NFC form of each beside the original. Comparisons with literals read the NFC form, while
 * output is joined from the original characters, so text that no rule touches comes out as it went
 * in. One index addresses the same character in both lists and in a mask, which ties a mask to the
 * Text it was built for. The tests that take an index do no range check of their own; callers keep
 * it below size(). The word tables are a single constant instance shared by the passes.
 */
#pragma once

// The text model the disfluency cleaner's passes share: the words and marks
// its rules recognise, the text as user-perceived characters with their NFC
// forms, and the masks over them. Used only by the cleaner's own units.

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/UnicodeProperties.h"
#include "VelmoraTrovik/llm/StructureOutputSanitizer.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace velmora::disfluency {

using namespace Qt::Literals::StringLiterals;

using Mask = StructureOutputSanitizer::Mask;
using Sanitizer = StructureOutputSanitizer;

// The words and marks the rules recognise.
struct Tables {
    // Longer spellings stand before their own prefixes, 嗯嗯 before 嗯, so a search that stops at the
    // first match finds the longest. New entries have to keep that order.
    QStringList chineseBoundaryFillers { u"那个什么"_qs, u"那个啥"_qs, u"嗯嗯"_qs, u"呃呃"_qs, u"嗯"_qs,
        u"呃"_qs, u"额"_qs, u"唔"_qs, u"诶"_qs, u"欸"_qs, u"哎"_qs, u"唉"_qs, u"啊"_qs, u"哦"_qs, u"噢"_qs };
    // Narrower than the list above: 啊, 哦, 噢, 哎, 唉 and the 那个 phrases are not in it.
    QSet<QString> chineseCommaBracketedFillers { u"嗯嗯"_qs, u"呃呃"_qs, u"嗯"_qs, u"呃"_qs, u"额"_qs,
        u"唔"_qs, u"诶"_qs, u"欸"_qs };
    QStringList chineseAttachedEhStarters { u"这个"_qs, u"那个"_qs, u"这种"_qs, u"那种"_qs, u"就是"_qs,
        u"然后"_qs, u"但是"_qs, u"因为"_qs, u"所以"_qs, u"而且"_qs, u"如果"_qs, u"或者"_qs, u"其实"_qs,
        u"现在"_qs, u"我们"_qs, u"咱们"_qs, u"你们"_qs, u"他们"_qs, u"我"_qs, u"你"_qs, u"他"_qs, u"她"_qs };
    // Units that collapse from the second copy on. The stutter pass looks here for units of two to
    // four characters, so a single character or a longer phrase would have no effect.
    QSet<QString> safeChineseTwoFoldUnits { u"这个"_qs, u"那个"_qs, u"这种"_qs, u"那种"_qs, u"就是"_qs,
        u"然后"_qs, u"因为"_qs, u"所以"_qs, u"但是"_qs, u"如果"_qs, u"虽然"_qs, u"而且"_qs, u"或者"_qs,
        u"我们"_qs, u"你们"_qs, u"他们"_qs, u"她们"_qs, u"它们"_qs, u"咱们"_qs, u"现在"_qs, u"今天"_qs,
        u"明天"_qs, u"昨天"_qs, u"刚才"_qs, u"为什么"_qs };
    // The one-character rule leaves these alone at any count, so 哈哈哈 and 对对对 stay. 呃 is decided
    // before this set is asked.
    QSet<QString> preservedChineseTripleSingleChars { u"哈"_qs, u"呵"_qs, u"嘿"_qs, u"嘻"_qs, u"呜"_qs,
        u"哇"_qs, u"啦"_qs, u"略"_qs, u"喵"_qs, u"汪"_qs, u"啪"_qs, u"咚"_qs, u"砰"_qs, u"嘟"_qs, u"滴"_qs,
        u"哗"_qs, u"轰"_qs, u"等"_qs, u"好"_qs, u"对"_qs, u"是"_qs, u"行"_qs, u"不"_qs, u"来"_qs, u"走"_qs,
        u"快"_qs, u"慢"_qs, u"嗯"_qs, u"哦"_qs, u"啊"_qs, u"哎"_qs };
    // These need three copies before they shrink to one: 我我 stays, 我我我 becomes 我.
    QSet<QString> chineseSingularStutterPronouns { u"我"_qs, u"你"_qs, u"他"_qs, u"她"_qs, u"它"_qs };
    // The order matters as in the Chinese list: uhm precedes uh, and erm precedes er.
    QStringList englishBoundaryFillers { u"uhm"_qs, u"erm"_qs, u"hmm"_qs, u"uh"_qs, u"um"_qs, u"er"_qs };
    QStringList englishMidSentenceFillerOrder { u"uhm"_qs, u"erm"_qs, u"uh"_qs, u"um"_qs };
    // Looked up with the folded word, so entries must be lower case with a straight apostrophe.
    // Words that double in correct English, such as "that" and "had", are absent.
    QSet<QString> safeEnglishTwoFoldWords { u"i"_qs, u"we"_qs, u"you"_qs, u"they"_qs, u"she"_qs, u"it"_qs,
        u"i'm"_qs, u"i'll"_qs, u"i've"_qs, u"i'd"_qs, u"we're"_qs, u"we'll"_qs, u"we've"_qs, u"you're"_qs,
        u"they're"_qs, u"it's"_qs, u"let's"_qs, u"the"_qs, u"a"_qs, u"an"_qs, u"this"_qs, u"these"_qs,
        u"those"_qs, u"our"_qs, u"your"_qs, u"their"_qs, u"and"_qs, u"but"_qs, u"or"_qs, u"if"_qs,
        u"because"_qs, u"although"_qs, u"while"_qs, u"when"_qs, u"where"_qs, u"to"_qs, u"of"_qs, u"from"_qs,
        u"into"_qs, u"onto"_qs, u"without"_qs, u"should"_qs, u"would"_qs, u"could"_qs, u"must"_qs,
        u"might"_qs };
    // Asked from three copies on. A pair such as "no no" stays as well, because none of these
    // words is in the two-fold set.
    QSet<QString> preservedEnglishTripleWords { u"no"_qs, u"yes"_qs, u"yeah"_qs, u"yep"_qs, u"nah"_qs,
        u"ok"_qs, u"okay"_qs, u"wait"_qs, u"stop"_qs, u"go"_qs, u"please"_qs, u"very"_qs, u"so"_qs,
        u"really"_qs, u"many"_qs, u"long"_qs, u"far"_qs, u"more"_qs, u"way"_qs, u"win"_qs, u"up"_qs,
        u"down"_qs, u"out"_qs, u"ha"_qs, u"haha"_qs, u"hehe"_qs, u"hoho"_qs, u"la"_qs, u"na"_qs, u"da"_qs,
        u"ba"_qs, u"blah"_qs, u"oh"_qs, u"ah"_qs, u"wow"_qs, u"hey"_qs, u"hi"_qs, u"bye"_qs, u"knock"_qs,
        u"beep"_qs, u"ring"_qs, u"tap"_qs, u"bang"_qs, u"boom"_qs };
    // Stored as one string; "】" appears twice.
    QString closingMarks
        = QStringLiteral("\"'\u201D\u2019\u300D\u300F\uFF09\u300B\u3011\u3015\uFF3D)\u3011\u3009");
};

inline const Tables& tables()
{
    static const Tables instance; // initialised once, thread-safe
    return instance;
}

// Covers the unified ideographs with Extension A, the compatibility ideographs and the
// supplementary range up to 2FA1F. The marks 々 (3005) and 〇 (3007) lie outside and do not count as
// Han.
inline bool isHanScalar(char32_t s)
{
    return (s >= 0x3400 && s <= 0x4DBF) || (s >= 0x4E00 && s <= 0x9FFF) || (s >= 0xF900 && s <= 0xFAFF)
        || (s >= 0x20000 && s <= 0x2FA1F);
}

inline bool isKanaOrHangulScalar(char32_t s)
{
    return (s >= 0x3040 && s <= 0x30FF) || (s >= 0x31F0 && s <= 0x31FF) || (s >= 0xAC00 && s <= 0xD7AF)
        || (s >= 0x1100 && s <= 0x11FF);
}

// Decides by exclusion: é and Cyrillic letters count too, not just A to Z.
inline bool isEnglishLetterScalar(char32_t s)
{
    return UnicodeProperties::isLetter(s) && !isHanScalar(s) && !isKanaOrHangulScalar(s);
}

// A surrogate pair is one scalar in two code units. A base with a combining mark or variation
// selector is not.
inline bool isSingleScalar(const QString& c)
{
    return c.size() == 1 || (c.size() == 2 && c[0].isHighSurrogate() && c[1].isLowSurrogate());
}

// One code unit that NFC leaves alone: ASCII, CJK ideographs, CJK and
// full-width punctuation (none of them has a canonical decomposition), so the
// common characters of a transcript skip the normaliser.
inline bool isNFCStableUnit(const QString& c)
{
    // A longer cluster may hold a base and a mark that NFC would compose, so it has to go through
    // the normaliser.
    if (c.size() != 1)
        return false;
    const char16_t u = c[0].unicode();
    // The compatibility ideographs from F900 are left out because NFC maps many of them to unified
    // ones.
    return u < 0x80 || (u >= 0x3000 && u <= 0x303F) || (u >= 0x3400 && u <= 0x4DBF)
        || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF);
}

// The text as user-perceived characters, with each character's NFC form
// for comparisons against literals.
struct Text {
    QStringList chars;
    // Same length and order as chars. An entry can still hold several code units where no composed
    // form exists.
    QStringList nfc;
    // Every character is one standalone unit, so any selection of them,
    // joined, splits into exactly those characters again.
    bool standalone = false;

    // Takes a fast path when every code unit is a character by itself, and otherwise asks for the
    // cluster boundaries. Both paths append to chars and nfc in step.
    explicit Text(const QString& text)
    {
        if (std::all_of(
                text.begin(), text.end(), [](QChar c) { return Graphemes::isStandaloneUnit(c.unicode()); })) {
            // Every unit is a character of its own. A transcript repeats few
            // distinct ones, so each is made once and shared; a short text
            // (a protected term) is not worth the table.
            standalone = true;
            const bool share = text.size() > 64;
            QHash<char16_t, std::pair<QString, QString>> made;
            chars.reserve(text.size());
            nfc.reserve(text.size());
            for (const QChar unit : text) {
                // Without sharing, known is the end iterator from the start, so the table is not
                // touched.
                auto known = share ? made.constFind(unit.unicode()) : made.constEnd();
                if (known == made.constEnd()) {
                    const QString c(unit);
                    const QString normalized = isNFCStableUnit(c) ? c : Normalization::nfc(c);
                    if (!share) {
                        chars.append(c);
                        nfc.append(normalized);
                        continue;
                    }
                    // The iterator is read before the next insert, which could rehash the table
                    // and invalidate it.
                    known = made.insert(unit.unicode(), { c, normalized });
                }
                chars.append(known->first);
                nfc.append(known->second);
            }
            return;
        }
        const auto clusters = Graphemes::clusters(text);
        chars.reserve(clusters.size());
        nfc.reserve(clusters.size());
        for (const auto& range : clusters) {
            QString c = text.mid(range.location, range.length);
            // Must come before the move below, which empties c.
            nfc.append(isNFCStableUnit(c) ? c : Normalization::nfc(c));
            chars.append(std::move(c));
        }
    }

    Text() = default;

    // The characters `removed` does not mark, as splitting their joined text
    // would give them.
    static Text without(const Text& text, const Mask& removed)
    {
        // Removal can bring neighbours together that form one cluster, such as a carriage return
        // and a line feed once the character between them is gone, so the joined text is split
        // again.
        if (!text.standalone)
            return Text(text.joinUnmarked(removed));
        Text kept;
        kept.standalone = true;
        kept.chars.reserve(text.size());
        kept.nfc.reserve(text.size());
        for (qsizetype k = 0; k < text.size(); ++k) {
            if (!removed[static_cast<size_t>(k)]) {
                kept.chars.append(text.chars[k]);
                kept.nfc.append(text.nfc[k]);
            }
        }
        return kept;
    }

    qsizetype size() const { return chars.size(); }
    bool is(qsizetype i, QStringView literal) const { return nfc[i] == literal; }
    char32_t first(qsizetype i) const { return UnicodeProperties::firstScalar(chars[i]); }

    // Whether the character is the single unit `u`.
    bool isUnit(qsizetype i, char16_t u) const { return nfc[i].size() == 1 && nfc[i].front().unicode() == u; }
    bool isWhite(qsizetype i) const
    {
        // Guards the front() call below.
        if (chars[i].isEmpty())
            return false;
        // The ASCII white space, without asking the property tables.
        if (const char16_t u = chars[i].front().unicode(); u < 0x80)
            return u == u' ' || (u >= 0x09 && u <= 0x0D);
        return UnicodeProperties::isWhiteSpace(first(i));
    }
    bool isLineBreak(qsizetype i) const
    {
        return chars[i].size() == 1 && (chars[i].front() == u'\n' || chars[i].front() == u'\r');
    }
    bool isBlank(qsizetype i) const { return isWhite(i) && !isLineBreak(i); }
    // True if at least one scalar is something other than punctuation, symbol, control or format.
    // Letters and digits pass; a comma or a plain emoji does not.
    bool isLexical(qsizetype i) const
    {
        if (isWhite(i))
            return false;
        return UnicodeProperties::containsScalar(chars[i], [](char32_t s) {
            return !UnicodeProperties::isPunctuation(s) && !UnicodeProperties::isSymbol(s)
                && !UnicodeProperties::isControl(s) && !UnicodeProperties::isFormat(s);
        });
    }
    // The size test rejects e followed by a combining accent, which is one character here but two
    // units.
    bool isASCIIWord(qsizetype i) const
    {
        if (chars[i].size() != 1)
            return false;
        const char16_t c = chars[i][0].unicode();
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
    }
    bool isASCIILetter(qsizetype i) const
    {
        if (chars[i].size() != 1)
            return false;
        const char16_t c = chars[i][0].unicode();
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    }
    bool isUpperASCII(qsizetype i) const
    {
        return chars[i].size() == 1 && chars[i][0].unicode() >= u'A' && chars[i][0].unicode() <= u'Z';
    }
    bool isLowerASCII(qsizetype i) const
    {
        return chars[i].size() == 1 && chars[i][0].unicode() >= u'a' && chars[i][0].unicode() <= u'z';
    }
    // Marks that tie ASCII letters into one word, as in "well-known" and "don't".
    bool isJoiner(qsizetype i) const { return is(i, u"-") || is(i, u"'") || is(i, u"\u2019"); }
    // A Han character followed by a variation selector is two scalars and fails, so it also ends a
    // stutter run.
    bool isHan(qsizetype i) const { return isSingleScalar(chars[i]) && isHanScalar(first(i)); }
    bool isTerminator(qsizetype i) const
    {
        // Reading the NFC form lets the Greek question mark U+037E count, since it normalises to a
        // semicolon.
        if (nfc[i].size() != 1)
            return false;
        switch (nfc[i].front().unicode()) {
        case u'.': case u'!': case u'?': case u';': case u'。': case u'！': case u'？': case u'；':
            return true;
        default:
            return false;
        }
    }
    // Includes both colons, which isComma leaves out.
    bool isPause(qsizetype i) const
    {
        if (nfc[i].size() != 1)
            return false;
        switch (nfc[i].front().unicode()) {
        case u'，': case u',': case u'、': case u'：': case u':':
            return true;
        default:
            return false;
        }
    }
    bool isComma(qsizetype i) const { return isUnit(i, u'，') || isUnit(i, u',') || isUnit(i, u'、'); }
    bool isClosingMark(qsizetype i) const
    {
        return nfc[i].size() == 1 && tables().closingMarks.contains(nfc[i].front());
    }

    // Whether the characters from `at` spell `literal` (one character per
    // code unit: every table entry is in the basic plane).
    bool spells(qsizetype at, const QString& literal, qsizetype end) const
    {
        // Checked before any access, so a literal that would pass end is a plain mismatch. end is
        // exclusive.
        if (at + literal.size() > end)
            return false;
        for (qsizetype k = 0; k < literal.size(); ++k) {
            // Case counts, so "Um" does not spell "um". A letter with an extra combining mark
            // fails too unless NFC composes it, and then it is a different unit.
            if (nfc[at + k].size() != 1 || nfc[at + k][0] != literal[k])
                return false;
        }
        return true;
    }
    QString join(qsizetype from, qsizetype to) const
    {
        QString out;
        for (qsizetype k = from; k < to; ++k)
            out += chars[k];
        return out;
    }
    // removed needs an entry for each character.
    QString joinUnmarked(const Mask& removed) const
    {
        QString out;
        for (qsizetype k = 0; k < size(); ++k) {
            if (!removed[static_cast<size_t>(k)])
                out += chars[k];
        }
        return out;
    }
};

inline bool at(const Mask& mask, qsizetype i)
{
    return mask[static_cast<size_t>(i)];
}

// The range is half open; an empty one gives false.
inline bool anyProtected(const Mask& mask, qsizetype from, qsizetype to)
{
    for (qsizetype k = from; k < to; ++k) {
        if (at(mask, k))
            return true;
    }
    return false;
}

// An empty string gives true.
inline bool isAsciiOnly(QStringView s)
{
    for (const QChar c : s) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// False for empty text and for text of only blanks and punctuation.
inline bool containsLexicalCharacter(const Text& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.isLexical(i))
            return true;
    }
    return false;
}

// Repeated Chinese units and English words collapsed to one, outside the
// protected characters; the collapsed pieces as the report lists them.
std::pair<Text, QStringList> collapseChineseStutters(const Text& text, const Mask& prot);
// Each pass shortens the text, so the mask given to one does not fit its result; the next pass
// needs a mask built for the text it receives.
std::pair<Text, QStringList> collapseEnglishStutters(const Text& text, const Mask& prot);

} // namespace velmora::disfluency
